#pragma once

// The game's transport factory over real sockets. It owns the network thread on which all
// network work of a match runs, and decides per transport whether peer-to-peer Wi-Fi may
// be used.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TankNetworking/Sockets/NetworkHostTransport.hpp"
#include "TankNetworking/Sockets/NetworkPath.hpp"
#include "TankNetworking/Sockets/NetworkQueue.hpp"
#include "TankNetworking/Sockets/SocketsLayer.hpp"
#include "TankNetworking/Transport/ServiceResolver.hpp"
#include "TankNetworking/Transport/Transport.hpp"

namespace rf {

// Publication through avahi-daemon.
std::unique_ptr<ServiceAdvertiser> makeAvahiAdvertiser();
// Resolution of discovered services through avahi-daemon.
std::shared_ptr<ServiceResolver> makeAvahiResolver();

// What the factory hands its transports; every member may be left empty.
struct NetworkServices {
    // DNS-SD publication of hosted matches; empty: hosts are not published.
    ServiceAdvertiserFactory advertiserFactory = makeAvahiAdvertiser;
    // Reaching discovered matches through avahi-daemon; empty: only addresses can be joined.
    std::shared_ptr<ServiceResolver> resolver = makeAvahiResolver();
    std::function<std::vector<NetworkInterface>()> interfaces;  // default: the kernel's list
    UptimeClock clock;                                          // default: system uptime
    std::optional<std::string> listenAddress;                   // default: every interface
};

class NetworkTransportFactory final : public TransportFactory {
public:
    explicit NetworkTransportFactory(PeerToPeerMode mode, NetworkServices services = {});
    ~NetworkTransportFactory() override;

    std::shared_ptr<HostTransport> makeHost() override;
    std::shared_ptr<ClientTransport> makeClient(const SessionEndpoint& endpoint) override;

    PeerToPeerMode peerToPeerMode() const { return state_->mode; }
    bool hasInfrastructureNetwork() const;
    const std::shared_ptr<NetworkThread>& queue() const { return queue_; }

private:
    struct State {
        PeerToPeerMode mode;
        std::function<std::vector<NetworkInterface>()> interfaces;
    };

    std::shared_ptr<NetworkThread> queue_;
    // The hosts' policies hold this weakly: a policy that outlives the factory allows
    // peer-to-peer.
    std::shared_ptr<State> state_;
    NetworkServices services_;
};

}  // namespace rf
