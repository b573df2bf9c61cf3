#pragma once

// Helpers for tests over real sockets: everything binds and connects on 127.0.0.1 only,
// and every wait polls with a deadline.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

#include "TankNetworking/Sockets/NetworkTransportFactory.hpp"

namespace rf::testing {

inline const char* const loopback = "127.0.0.1";

// Polls until the condition holds or 5 seconds pass.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A clock the test sets by hand.
struct ManualClock {
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(0.0);
    UptimeClock function() const {
        return [now = now] { return now->load(); };
    }
    void set(double value) const { now->store(value); }
};

inline NetworkServices loopbackServices(ManualClock clock = {}) {
    NetworkServices services;
    services.listenAddress = loopback;
    // Nothing reaches a DNS-SD daemon, which would ask the local network by multicast.
    services.advertiserFactory = nullptr;
    services.resolver = nullptr;
    services.clock = clock.function();
    services.interfaces = [] { return std::vector<NetworkInterface>{}; };
    return services;
}

// A host listening on loopback, with both ports known.
inline std::shared_ptr<HostTransport> listeningHost(NetworkTransportFactory& factory,
                                                    std::optional<Advertisement> ad = {}) {
    auto host = factory.makeHost();
    host->listen(std::nullopt, std::move(ad));
    waitUntil([&] { return host->udpPort().has_value(); });
    return host;
}

// A connected client with its datagram path open to the host.
inline std::shared_ptr<ClientTransport> connectedClient(NetworkTransportFactory& factory,
                                                        HostTransport& host) {
    auto client = factory.makeClient(SessionEndpoint::hostPort(loopback, *host.tcpPort()));
    client->connect();
    waitUntil([&] { return client->linkState().isReady(); });
    client->openDatagramChannel(*host.udpPort());
    return client;
}

// A raw TCP peer connecting from the given loopback address, non-blocking so that the
// test can look whether the host dropped it.
inline std::unique_ptr<asio::ip::tcp::socket> connectFrom(asio::io_context& context,
                                                          const std::string& source,
                                                          std::uint16_t port) {
    auto peer = std::make_unique<asio::ip::tcp::socket>(context);
    peer->open(asio::ip::tcp::v4());
    peer->bind(asio::ip::tcp::endpoint(asio::ip::make_address(source), 0));
    peer->connect(asio::ip::tcp::endpoint(asio::ip::make_address(loopback), port));
    peer->non_blocking(true);
    return peer;
}

inline bool endedByHost(asio::ip::tcp::socket& peer) {
    std::uint8_t byte = 0;
    std::error_code error;
    peer.read_some(asio::buffer(&byte, 1), error);
    return error == asio::error::eof;
}

// A free port number on loopback for the given protocol, found by binding port 0.
inline std::uint16_t freeUdpPort() {
    asio::io_context context;
    asio::ip::udp::socket socket(context,
                                 asio::ip::udp::endpoint(asio::ip::make_address(loopback), 0));
    return socket.local_endpoint().port();
}

}  // namespace rf::testing
