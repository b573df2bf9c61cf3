/*
 * Resolves a listed DNS-SD service to a host and port through one Avahi connection, made on the
 * first resolve. resolve() creates the connection under connecting_, then, under the connection's
 * lock, opens an Avahi resolver and files its completion in pending_, keyed by the resolver
 * pointer. serviceResolvedCallback turns the answer into text and calls resolved(), which removes
 * the entry, frees the resolver and runs the completion once. A client failure, or destruction,
 * completes every pending entry with nothing.
 */
#include "TankNetworking/Sockets/AvahiServiceResolver.hpp"

#include <net/if.h>

#include <avahi-common/address.h>

#include "TankNetworking/Transport/DnsServiceDiscoveryError.hpp"

namespace rf {
namespace {

// Any event but FOUND, or FOUND with no address, gives an empty result, so the caller still hears
// back once.
void serviceResolvedCallback(::AvahiServiceResolver* resolver, AvahiIfIndex interface,
                             AvahiProtocol /*protocol*/, AvahiResolverEvent event,
                             const char* /*name*/, const char* /*type*/, const char* /*domain*/,
                             const char* /*hostName*/, const AvahiAddress* address,
                             std::uint16_t port, AvahiStringList* /*txt*/,
                             AvahiLookupResultFlags /*flags*/, void* self) {
    std::optional<ResolvedService> result;
    if (event == AVAHI_RESOLVER_FOUND && address != nullptr) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        std::string host = text;
        // A link-local IPv6 address means nothing without its interface.
        if (address->proto == AVAHI_PROTO_INET6 && host.starts_with("fe80:")) {
            char name[IF_NAMESIZE] = {};
            if (interface >= 0 &&
                if_indextoname(static_cast<unsigned>(interface), name) != nullptr) {
                // For example, fe80::1 seen on an interface named wlan0 becomes "fe80::1%wlan0";
                // if the name cannot be found, the bare address is kept.
                host += "%";
                host += name;
            }
        }
        result = ResolvedService{std::move(host), port};
    }
    static_cast<AvahiServiceResolver*>(self)->resolved(resolver, std::move(result));
}

}  // namespace

AvahiServiceResolver::~AvahiServiceResolver() {
    // The connection is reset first, ending its thread, so no callback can reach pending_ while it
    // is drained here.
    connection_.reset();
    for (auto& [resolver, completion] : pending_) {
        completion(std::nullopt);
    }
}

void AvahiServiceResolver::resolve(const ServiceEndpoint& endpoint, Completion completion) {
    {
        // connecting_ guards only the lazy creation, so two first resolves on different threads
        // still make a single connection.
        std::lock_guard lock(connecting_);
        if (!connection_) {
            try {
                connection_ = std::make_unique<AvahiConnection>(
                    [this](::AvahiClient* client, AvahiClientState state, int /*error*/) {
                        const bool running = state == AVAHI_CLIENT_S_RUNNING ||
                                             state == AVAHI_CLIENT_S_REGISTERING ||
                                             state == AVAHI_CLIENT_S_COLLISION;
                        // client_ is cleared in every state that cannot resolve, so resolve()
                        // fails at once instead of leaving a completion waiting.
                        client_ = running ? client : nullptr;
                        if (state == AVAHI_CLIENT_FAILURE) {
                            // Resolvers die with their client: nothing more will come.
                            auto pending = std::move(pending_);
                            pending_.clear();
                            for (auto& [resolver, done] : pending) {
                                done(std::nullopt);
                            }
                        }
                    });
            } catch (const DnsServiceDiscoveryError&) {
                // The caller hears at once, on its own thread; connection_ stays null, so the next
                // resolve tries again.
                completion(std::nullopt);
                return;
            }
        }
    }
    // The resolver is made and filed under the connection's lock, which client_ requires, keeping
    // pending_ in step with the event thread.
    const bool started = connection_->withLock([&](::AvahiClient*) {
        if (client_ == nullptr) {
            return false;
        }
        const AvahiIfIndex interface =
            endpoint.interfaceIndex > 0 ? endpoint.interfaceIndex : AVAHI_IF_UNSPEC;
        auto* resolver = avahi_service_resolver_new(
            client_, interface, AVAHI_PROTO_UNSPEC, endpoint.name.c_str(), endpoint.type.c_str(),
            endpoint.domain.c_str(), AVAHI_PROTO_UNSPEC, AvahiLookupFlags{},
            &serviceResolvedCallback, this);
        if (resolver == nullptr) {
            return false;
        }
        pending_.emplace(resolver, std::move(completion));
        return true;
    });
    if (!started) {
        // completion was moved only on success, so it is still valid to call here.
        completion(std::nullopt);
    }
}

// A resolver not in pending_, already completed by a client failure, is ignored. The entry is
// removed and the resolver freed before the completion runs, so the completion may start another
// resolve.
void AvahiServiceResolver::resolved(::AvahiServiceResolver* resolver,
                                    std::optional<ResolvedService> result) {
    const auto it = pending_.find(resolver);
    if (it == pending_.end()) {
        return;
    }
    auto completion = std::move(it->second);
    pending_.erase(it);
    avahi_service_resolver_free(resolver);
    completion(std::move(result));
}

}  // namespace rf
