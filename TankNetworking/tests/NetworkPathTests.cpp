/*
 * Table-driven tests of the peer-to-peer policy. They cover whether an interface list counts as an
 * infrastructure network, when a host may use peer-to-peer, and which flag the factory gives its
 * clients and hosts. They also cover how RemotePath classifies an address from its scope or from
 * the interface list, and the socket parameter builders. Each table row runs under SCOPED_TRACE,
 * so a failure names its case.
 */
#include "TankNetworking/Sockets/NetworkPath.hpp"

#include <gtest/gtest.h>

#include "TankNetworking/Sockets/NetworkClientTransport.hpp"
#include "TankNetworking/Sockets/NetworkTransportFactory.hpp"

namespace rf::testing {
namespace {

using Type = NetworkInterface::Type;

// Interfaces shared by the tables below; the cases show that both the name and the type affect the
// result.
const NetworkInterface awdl0{"awdl0", Type::other};
const NetworkInterface llw0{"llw0", Type::other};
const NetworkInterface en0Wifi{"en0", Type::wifi};
const NetworkInterface eth0{"eth0", Type::wiredEthernet};
const NetworkInterface awdlWifi{"awdl1", Type::wifi};
const NetworkInterface lo{"lo", Type::loopback};

TEST(PeerToPeerPolicy, HostAllowsPeerToPeerOnlyWithoutAnOrdinaryNetwork) {
    const struct {
        const char* name;
        PeerToPeerMode mode;
        std::vector<NetworkInterface> interfaces;
        bool infrastructure;
        bool allowed;
    } cases[] = {
        {"only peer-to-peer links", PeerToPeerMode::whenNoNetwork, {awdl0, llw0}, false, true},
        {"plus Wi-Fi", PeerToPeerMode::whenNoNetwork, {awdl0, llw0, en0Wifi}, true, false},
        {"wired Ethernet", PeerToPeerMode::whenNoNetwork, {eth0}, true, false},
        {"a Wi-Fi named like a p2p link", PeerToPeerMode::whenNoNetwork, {awdlWifi}, false, true},
        {"loopback only", PeerToPeerMode::whenNoNetwork, {lo}, false, true},
        {"nothing at all", PeerToPeerMode::whenNoNetwork, {}, false, true},
        {"always, even with Wi-Fi", PeerToPeerMode::always, {en0Wifi}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasInfrastructureNetwork(c.interfaces), c.infrastructure);
        EXPECT_EQ(hostAllowsPeerToPeer(c.mode, c.interfaces), c.allowed);
    }
}

TEST(PeerToPeerPolicy, FactoryGivesHostsAndClientsTheirFlags) {
    const ServiceEndpoint service{"Alice", "_rumblefield._tcp", "local.", 0};
    const struct {
        const char* name;
        PeerToPeerMode mode;
        SessionEndpoint endpoint;
        bool peerToPeer;
    } cases[] = {
        {"p2p service in whenNoNetwork", PeerToPeerMode::whenNoNetwork,
         SessionEndpoint::service(service, true), true},
        {"plain service in whenNoNetwork", PeerToPeerMode::whenNoNetwork,
         SessionEndpoint::service(service, false), false},
        {"host and port in whenNoNetwork", PeerToPeerMode::whenNoNetwork,
         SessionEndpoint::hostPort("127.0.0.1", 5000), false},
        {"host and port in always", PeerToPeerMode::always,
         SessionEndpoint::hostPort("127.0.0.1", 5000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkTransportFactory factory(c.mode);
        auto client =
            std::dynamic_pointer_cast<NetworkClientTransport>(factory.makeClient(c.endpoint));
        EXPECT_EQ(client->peerToPeer(), c.peerToPeer);
    }

    NetworkServices services;
    services.listenAddress = "127.0.0.1";
    // With no advertiser factory, listen still proceeds in this test.
    services.advertiserFactory = nullptr;
    // Wi-Fi en0 beside awdl0 makes an infrastructure network, so the host may not use
    // peer-to-peer.
    services.interfaces = [] { return std::vector<NetworkInterface>{awdl0, en0Wifi}; };
    NetworkTransportFactory factory(PeerToPeerMode::whenNoNetwork, services);
    EXPECT_TRUE(factory.hasInfrastructureNetwork());
    auto host = std::dynamic_pointer_cast<NetworkHostTransport>(factory.makeHost());
    host->listen(std::nullopt, std::nullopt);
    EXPECT_FALSE(host->peerToPeer());
}

TEST(RemotePath, PeerToPeerFromTheScopeOrFromEveryInterface) {
    const auto scoped = [](const char* scope) {
        return RemoteAddress{"fe80::1%" + std::string(scope), std::string(scope), true, 5000};
    };
    const RemoteAddress plainV4{"192.0.2.7", std::nullopt, false, 5000};
    const struct {
        const char* name;
        std::optional<RemoteAddress> remote;
        std::optional<std::vector<NetworkInterface>> interfaces;
        bool peerToPeer;
    } cases[] = {
        {"scoped to awdl0, other interfaces too", scoped("awdl0"),
         std::vector<NetworkInterface>{en0Wifi, awdl0}, true},
        {"scoped to en0 on a p2p-only path", scoped("en0"), std::vector<NetworkInterface>{awdl0},
         false},
        {"no scope, every interface p2p", plainV4, std::vector<NetworkInterface>{awdl0, llw0},
         true},
        {"no scope, one ordinary interface", plainV4, std::vector<NetworkInterface>{awdl0, eth0},
         false},
        {"no scope, no interfaces", plainV4, std::vector<NetworkInterface>{}, false},
        {"no path", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = RemotePath::make(c.remote, c.interfaces);
        EXPECT_EQ(path.isPeerToPeer, c.peerToPeer);
        // The route's text follows isPeerToPeer and nothing else.
        EXPECT_EQ(path.routeName(), c.peerToPeer ? "peer-to-peer Wi-Fi" : "the network");
        if (c.remote) {
            EXPECT_EQ(path.host, c.remote->host);
            EXPECT_EQ(path.port, 5000);
        } else {
            EXPECT_EQ(path.host, std::nullopt);
        }
    }
}

TEST(TransportParameters, NoAddressReuseOnDatagramSockets) {
    // Datagram sockets never ask to reuse the local endpoint.
    EXPECT_FALSE(makeDatagramParameters(true).reuseLocalEndpoint);
    // Passing true sets peerToPeer; stream sockets also turn on no-delay and use a 10-second
    // connection timeout.
    const auto stream = makeStreamParameters(true);
    EXPECT_TRUE(stream.peerToPeer);
    EXPECT_TRUE(stream.noDelay);
    EXPECT_DOUBLE_EQ(stream.connectionTimeout, 10.0);
}

}  // namespace
}  // namespace rf::testing
