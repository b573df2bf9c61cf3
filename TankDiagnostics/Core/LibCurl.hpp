#pragma once

// What both of the game's HTTP clients (the service client and the crash reporter's sender)
// need of libcurl alike: its global state started once, where a request may go and through
// which proxy, and a request's header fields as libcurl's list. The fields come only as
// HttpHeaderFields, which holds none that may not go on the wire.

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "TankDiagnostics/Core/HttpHeaderFields.hpp"

struct curl_slist;
typedef void CURL;

namespace rf::LibCurl {

// Before the first handle; any thread, any number of times. libcurl stays started until the
// process ends, since a transfer on another thread may still be running then.
void start();

// Whether libcurl, given a host as its URL parser reads it out of an address (CURLU's host:
// its own IPv4 spellings already a dotted quad, an IPv6 address in brackets as written, a name
// as written), connects to this machine's loopback and nothing else, asking no resolver:
// 127.0.0.0/8; [::1] and [::ffff:127.x.y.z] in any spelling of IPv6; "localhost" and every
// name ending in ".localhost", the letters in either case. A name with a trailing dot is none:
// libcurl asks the system's resolver for it.
bool isLoopbackHost(std::string_view host);

// Where a request goes, by the one rule both clients follow, read from its address as libcurl
// reads it (the host it would connect to): over https to any host; over plain http to a
// loopback host alone, for local test services; to a loopback host straight, never through a
// proxy the environment names (http_proxy, HTTPS_PROXY, ALL_PROXY), which would carry the
// request and its credentials off the machine, in plain text where it is plain http; to any
// other host through that proxy, where one is named.
class Destination final {
public:
    enum class Refusal {
        unreadable,  // libcurl reads no scheme and host in the address
        insecure,    // neither https nor plain http to a loopback host
    };

    // The destination of `address`, or why no request goes there.
    static std::variant<Destination, Refusal> of(std::string address);

    bool loopback() const { return loopback_; }
    // Points `handle` at the address, through no proxy to a loopback host.
    void aim(CURL* handle) const;

private:
    Destination(std::string address, bool loopback)
        : address_(std::move(address)), loopback_(loopback) {}

    std::string address_;
    bool loopback_ = false;
};

struct HeaderListDeleter {
    void operator()(curl_slist* list) const;
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Each field as "name: value", then "Expect:" so that libcurl adds no "100-continue" round trip
// of its own; null when libcurl could not make the list (out of memory).
HeaderList headerList(const HttpHeaderFields& fields);

}  // namespace rf::LibCurl
