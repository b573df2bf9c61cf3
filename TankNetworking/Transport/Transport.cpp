/*
 * Gives session and service endpoints a readable description, a kind label and a hash built from
 * all their fields, and reads the reason out of a failed link state.
 */
#include "TankNetworking/Transport/Transport.hpp"

#include <fmt/format.h>

namespace rf {
namespace {

// boost-style mixing: each field shifts the running value so order matters.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

}  // namespace

std::string ServiceEndpoint::description() const {
    return fmt::format("{}.{}.{}", name, type, domain);
}

std::string SessionEndpoint::description() const {
    if (const auto* hostPort = std::get_if<HostPort>(&value)) {
        return fmt::format("{}:{}", hostPort->host, hostPort->port);
    }
    if (const auto* service = std::get_if<Service>(&value)) {
        return service->peerToPeer ? service->endpoint.description() + " peer-to-peer"
                                   : service->endpoint.description();
    }
    // Reached only when neither other alternative matched, so std::get here finds the memory kind.
    return "memory:" + std::get<Memory>(value).name;
}

std::string SessionEndpoint::kind() const {
    // The cases assume alternative 0 is the host-and-port kind and 1 the service kind, matching
    // the get_if order above; reordering the variant would change these labels.
    switch (value.index()) {
    case 0:
        return "hostPort";
    case 1:
        return std::get<Service>(value).peerToPeer ? "service-p2p" : "service";
    default:
        return "memory";
    }
}

bool SessionEndpoint::isPeerToPeer() const {
    const auto* service = std::get_if<Service>(&value);
    return service != nullptr && service->peerToPeer;
}

std::size_t SessionEndpoint::hash() const {
    std::size_t seed = 0;
    // Mixing the alternative's index first keeps, for example, a memory endpoint and a
    // host-and-port endpoint with the same text from hashing alike.
    combine(seed, value.index());
    std::hash<std::string> text;
    if (const auto* hostPort = std::get_if<HostPort>(&value)) {
        combine(seed, text(hostPort->host));
        combine(seed, hostPort->port);
    } else if (const auto* service = std::get_if<Service>(&value)) {
        combine(seed, text(service->endpoint.name));
        combine(seed, text(service->endpoint.type));
        combine(seed, text(service->endpoint.domain));
        // Interface index and peer-to-peer flag both count, so one service seen on two interfaces,
        // or reached both ways, gives different hashes.
        combine(seed, std::hash<std::int32_t>{}(service->endpoint.interfaceIndex));
        combine(seed, service->peerToPeer ? 1 : 0);
    } else {
        combine(seed, text(std::get<Memory>(value).name));
    }
    return seed;
}

std::optional<std::string> LinkState::failureReason() const {
    if (const auto* failed = std::get_if<Failed>(&value)) {
        return failed->reason;
    }
    // Every state other than failed has no reason.
    return std::nullopt;
}

}  // namespace rf
