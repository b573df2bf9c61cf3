#pragma once

// The client's side over real sockets: one reliable channel to the host and, after the
// join grant, one connected UDP socket to the host's datagram port at the address the
// reliable link reached. Made for one endpoint and used once.

#include <cstdint>
#include <memory>
#include <optional>

#include <asio/ip/udp.hpp>

#include "TankNetworking/Sockets/NetworkPath.hpp"
#include "TankNetworking/Sockets/NetworkQueue.hpp"
#include "TankNetworking/Sockets/NetworkReliableChannel.hpp"
#include "TankNetworking/Sockets/SocketsLayer.hpp"
#include "TankNetworking/Transport/Inbox.hpp"
#include "TankNetworking/Transport/ServiceResolver.hpp"
#include "TankNetworking/Transport/Transport.hpp"

namespace rf {

class NetworkClientTransport final : public ClientTransport,
                                     public std::enable_shared_from_this<NetworkClientTransport> {
public:
    struct Options {
        bool peerToPeer = false;
        // Resolves `service` endpoints; without one they cannot be reached.
        std::shared_ptr<ServiceResolver> resolver;
    };

    static std::shared_ptr<NetworkClientTransport> make(std::shared_ptr<NetworkThread> thread,
                                                        SessionEndpoint endpoint, Options options);
    ~NetworkClientTransport() override;

    LinkState linkState() const override;
    void connect() override;
    void send(std::span<const std::uint8_t> message) override;
    std::vector<Bytes> receive() override;
    void openDatagramChannel(std::uint16_t port) override;
    void sendDatagram(std::span<const std::uint8_t> datagram) override;
    std::vector<Bytes> receiveDatagrams() override;
    void close() override;

    bool peerToPeer() const { return options_.peerToPeer; }
    // Whether the datagram path is open and ready.
    bool isDatagramPathReady() const;

private:
    struct DatagramConnection;

    NetworkClientTransport(std::shared_ptr<NetworkThread> thread, SessionEndpoint endpoint,
                           Options options);

    void closeOnQueue();
    void receiveNext(const std::shared_ptr<DatagramConnection>& connection,
                     std::int64_t generation);

    NetworkQueue executor_;
    const SessionEndpoint endpoint_;
    const Options options_;
    std::shared_ptr<NetworkReliableChannel> channel_;
    std::shared_ptr<DatagramConnection> udp_;
    std::optional<RemotePath> remote_;
    Inbox<Bytes> datagramInbox_;
    LinkState linkState_ = LinkState::connecting();
    bool udpReady_ = false;
    std::int64_t generation_ = 0;
};

}  // namespace rf
