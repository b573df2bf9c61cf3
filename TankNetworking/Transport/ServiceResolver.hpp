#pragma once

// Reaching a match the browser discovered: a client asks a resolver for the address and
// port behind a DNS-SD service endpoint.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "TankNetworking/Transport/Transport.hpp"

namespace rf {

// Where a discovered service can be reached.
struct ResolvedService {
    std::string host;  // an address or a name
    std::uint16_t port = 0;
    bool operator==(const ResolvedService&) const = default;
};

// The completion may run on any thread, at most once; nothing means the service could not
// be resolved.
class ServiceResolver {
public:
    virtual ~ServiceResolver() = default;
    virtual void resolve(const ServiceEndpoint& endpoint,
                         std::function<void(std::optional<ResolvedService>)> completion) = 0;
};

}  // namespace rf
