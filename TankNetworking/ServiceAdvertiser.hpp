#pragma once

// The host's DNS-SD publication, seen from the host transport. The transport decides what
// is published and when; an advertiser (Avahi on Linux) carries it out. Without one, the
// match is simply not published.
//
// TXT record, keys in this order, every value decimal text without leading zeros:
//   "v"        the wire protocol version, always "2"
//   "sid"      the session identifier
//   "name"     the first 24 characters of the match's name
//   "players"  players in the match
//   "max"      seats in the match
//   "udp"      the datagram port, only when known and different from the TCP port

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TankNetworking/Transport.hpp"

namespace rf {

using TXTRecord = std::vector<std::pair<std::string, std::string>>;

// The record of an advertisement; "udp" only when its udpPort is present.
TXTRecord makeTXTRecord(const Advertisement& advertisement);

struct ServiceRegistration {
    std::string name;  // the advertisement's name in full
    std::string type;  // "_rumblefield._tcp", default domain
    std::uint16_t port = 0;
    TXTRecord txt;

    bool operator==(const ServiceRegistration&) const = default;
};

// Called on the network thread. publish() replaces whatever was published before.
class ServiceAdvertiser {
public:
    virtual ~ServiceAdvertiser() = default;
    virtual void publish(const ServiceRegistration& registration) = 0;
    virtual void withdraw() = 0;
};

// Makes one advertiser per host transport.
using ServiceAdvertiserFactory = std::function<std::unique_ptr<ServiceAdvertiser>()>;

// Where a discovered service can be reached.
struct ResolvedService {
    std::string host;  // an address or a name
    std::uint16_t port = 0;
    bool operator==(const ResolvedService&) const = default;
};

// Resolves a discovered service for a client. The completion may run on any thread, at
// most once; nothing means the service could not be resolved.
class ServiceResolver {
public:
    virtual ~ServiceResolver() = default;
    virtual void resolve(const ServiceEndpoint& endpoint,
                         std::function<void(std::optional<ResolvedService>)> completion) = 0;
};

}  // namespace rf
