/*
 * Builds transports over real sockets. Every host and client it makes shares the one network
 * thread created here. A shared State holds the peer-to-peer mode and the interface lister. Hosts
 * get a policy that reads State through a weak pointer each time it is asked. Clients get a yes or
 * no fixed when they are made.
 */
#include "TankNetworking/Sockets/NetworkTransportFactory.hpp"

#include "TankNetworking/Sockets/AvahiServiceResolver.hpp"
#include "TankNetworking/Sockets/NetworkClientTransport.hpp"
#include "TankNetworking/Sockets/ServiceAdvertisement.hpp"

namespace rf {

std::unique_ptr<ServiceAdvertiser> makeAvahiAdvertiser() {
    return std::make_unique<ServiceAdvertisement>();
}

std::shared_ptr<ServiceResolver> makeAvahiResolver() {
    return std::make_shared<AvahiServiceResolver>();
}

// state_ is declared before services_, so services.interfaces is read before services is moved
// from. An empty lister falls back to listAvailableInterfaces, so State always has one to call,
// while services_ keeps the caller's possibly empty one.
NetworkTransportFactory::NetworkTransportFactory(PeerToPeerMode mode, NetworkServices services)
    : queue_(NetworkThread::make()),
      state_(std::make_shared<State>(
          State{mode, services.interfaces ? services.interfaces : listAvailableInterfaces})),
      services_(std::move(services)) {}

NetworkTransportFactory::~NetworkTransportFactory() = default;

bool NetworkTransportFactory::hasInfrastructureNetwork() const {
    return rf::hasInfrastructureNetwork(state_->interfaces());
}

std::shared_ptr<HostTransport> NetworkTransportFactory::makeHost() {
    NetworkHostTransport::Options options;
    // Evaluated anew each time the host asks, against the interfaces listed at that moment, so a
    // change of network changes the answer.
    options.peerToPeerPolicy = [weak = std::weak_ptr<State>(state_)] {
        auto state = weak.lock();
        return !state || hostAllowsPeerToPeer(state->mode, state->interfaces());
    };
    options.advertiserFactory = services_.advertiserFactory;
    options.clock = services_.clock;
    options.listenAddress = services_.listenAddress;
    return NetworkHostTransport::make(queue_, std::move(options));
}

std::shared_ptr<ClientTransport> NetworkTransportFactory::makeClient(
    const SessionEndpoint& endpoint) {
    NetworkClientTransport::Options options;
    // Decided once, here, from the mode and whether the endpoint itself is peer-to-peer; later
    // network changes do not reach this client.
    options.peerToPeer = clientAllowsPeerToPeer(state_->mode, endpoint.isPeerToPeer());
    options.resolver = services_.resolver;
    return NetworkClientTransport::make(queue_, endpoint, std::move(options));
}

}  // namespace rf
