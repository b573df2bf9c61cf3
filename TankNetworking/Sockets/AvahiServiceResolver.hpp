#pragma once

// Finds the address and port behind a DNS-SD service that the browser listed, through
// avahi-daemon, when a client joins it. One connection to the daemon serves every resolve;
// it is made at the first one.

#include <map>
#include <memory>
#include <mutex>

#include <avahi-client/lookup.h>

#include "TankNetworking/Sockets/AvahiClient.hpp"
#include "TankNetworking/Sockets/SocketsLayer.hpp"
#include "TankNetworking/Transport/ServiceResolver.hpp"

namespace rf {

class AvahiServiceResolver final : public ServiceResolver {
public:
    AvahiServiceResolver() = default;
    // Completes every resolve still open with nothing.
    ~AvahiServiceResolver() override;
    AvahiServiceResolver(const AvahiServiceResolver&) = delete;
    AvahiServiceResolver& operator=(const AvahiServiceResolver&) = delete;

    // The completion runs on the daemon connection's event thread, or at once on the
    // caller's when the daemon cannot be asked.
    void resolve(const ServiceEndpoint& endpoint,
                 std::function<void(std::optional<ResolvedService>)> completion) override;

    // Avahi's callback, on the event thread.
    void resolved(::AvahiServiceResolver* resolver, std::optional<ResolvedService> result);

private:
    using Completion = std::function<void(std::optional<ResolvedService>)>;

    std::mutex connecting_;
    ::AvahiClient* client_ = nullptr;  // while the daemon runs; under the event lock
    std::map<::AvahiServiceResolver*, Completion> pending_;
    // Declared last: destroyed first, so its thread is gone before the state above.
    std::unique_ptr<AvahiConnection> connection_;
};

}  // namespace rf
