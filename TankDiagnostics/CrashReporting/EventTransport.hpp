#pragma once

// Sends one JSON event to the crash-report service over HTTPS.

#include <atomic>
#include <string>

#include "TankDiagnostics/CrashReporting/CrashEndpoint.hpp"

namespace rf {

class EventTransport {
public:
    enum class Outcome {
        delivered,  // the service took it
        rejected,   // the service will never take it (a 4xx other than 429)
        failed,     // worth another try later
    };
    virtual ~EventTransport() = default;
    // Blocking; gives up soon after `cancel` turns true.
    virtual Outcome send(const CrashEndpoint& endpoint, const std::string& body,
                         const std::atomic<bool>& cancel) = 0;
};

// libcurl: HTTPS only, the peer and its host name verified, no redirects, no proxy credentials
// or cookies, bounded times; to a loopback host through no proxy, by the rule of
// LibCurl::Destination. `caBundlePath` empty: the system's trusted authorities. A header field
// that may not go on the wire (HttpHeaderFields), or an address no request goes to, makes no
// request: the event is `rejected`, with one log line naming the field or saying so.
class CurlEventTransport final : public EventTransport {
public:
    explicit CurlEventTransport(std::string caBundlePath);
    Outcome send(const CrashEndpoint& endpoint, const std::string& body,
                 const std::atomic<bool>& cancel) override;

private:
    std::string caBundlePath_;
};

}  // namespace rf
