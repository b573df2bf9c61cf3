#pragma once

// The host's side over real sockets: a TCP listener that hands out one reliable channel
// per peer and is published by DNS-SD, a UDP socket whose remote addresses become datagram
// flows, and a maintenance timer that closes silent flows. All state lives on the network
// thread; received datagrams reach the session through a bounded inbox.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/steady_timer.hpp>

#include "TankNetworking/Sockets/NetworkQueue.hpp"
#include "TankNetworking/Sockets/NetworkReliableChannel.hpp"
#include "TankNetworking/Sockets/RateLimitedLog.hpp"
#include "TankNetworking/Sockets/ServiceAdvertisement.hpp"
#include "TankNetworking/Sockets/SocketsLayer.hpp"
#include "TankNetworking/Transport/Inbox.hpp"
#include "TankNetworking/Transport/Transport.hpp"

namespace rf {

// Makes the advertiser of one host transport.
using ServiceAdvertiserFactory = std::function<std::unique_ptr<ServiceAdvertiser>()>;

// Seconds of system uptime.
using UptimeClock = std::function<double()>;
double systemUptime();

class NetworkHostTransport final : public HostTransport,
                                   public std::enable_shared_from_this<NetworkHostTransport> {
public:
    // Admission limits: live channels, channels not yet accepted by the session, and
    // unauthenticated flows before the oldest is evicted.
    static constexpr std::size_t maxLiveChannels = 64;
    static constexpr std::size_t maxPendingChannels = 32;
    static constexpr std::size_t maxUnauthenticatedFlows = 64;
    // Channels from one source address that the session has not admitted yet, so one
    // address cannot hold the pool. One more from that address closes the oldest of them
    // whose peer has sent nothing (no hello); when every one of them said hello and waits
    // for the host's decision, the new connection is refused instead.
    static constexpr std::size_t maxWaitingChannelsPerAddress = 4;
    // At most one line about refused connections per this many seconds.
    static constexpr double refusalLogInterval = 5.0;
    // A flow silent for longer than this is closed at the next maintenance tick.
    static constexpr double flowSilenceLimit = 5.0;
    static constexpr double maintenanceInterval = 1.0;

    struct Options {
        std::function<bool()> peerToPeerPolicy;
        ServiceAdvertiserFactory advertiserFactory;  // none: nothing is published
        UptimeClock clock;                           // none: systemUptime
        // The address the listeners bind to; none: every interface.
        std::optional<std::string> listenAddress;
    };

    static std::shared_ptr<NetworkHostTransport> make(std::shared_ptr<NetworkThread> thread,
                                                      Options options);
    ~NetworkHostTransport() override;

    // Throws TransportError "already listening", or the system's error when the TCP
    // listener cannot be bound.
    void listen(std::optional<std::uint16_t> port,
                std::optional<Advertisement> advertisement) override;
    void stop() override;
    std::optional<std::uint16_t> tcpPort() const override;
    std::optional<std::uint16_t> udpPort() const override;
    void updateAdvertisement(const Advertisement& advertisement) override;
    std::vector<std::shared_ptr<ReliableChannel>> acceptChannels() override;
    std::vector<ReceivedDatagram> receiveDatagrams() override;
    void send(std::span<const std::uint8_t> datagram, DatagramFlow flow) override;
    bool authenticate(DatagramFlow flow) override;
    void closeFlow(DatagramFlow flow) override;
    void channelSaidHello(const ReliableChannel& channel) override;
    void authenticateChannel(const ReliableChannel& channel) override;

    // What the maintenance timer runs every second.
    void performMaintenance();
    // The policy's answer at the last listen.
    bool peerToPeer() const;
    std::size_t flowCount() const;

private:
    struct Flow {
        asio::ip::udp::endpoint remote;
        double lastReceived = 0;
        bool authenticated = false;
    };
    struct DatagramListener;
    struct AcceptedChannel {
        std::weak_ptr<NetworkReliableChannel> channel;
        asio::ip::address address;
        // Its peer said a valid hello: never closed to make room.
        bool saidHello = false;
        // An admitted player's: no longer counted towards its address.
        bool authenticated = false;
        bool isSilent() const { return !saidHello && !authenticated; }
    };

    NetworkHostTransport(std::shared_ptr<NetworkThread> thread, Options options);

    void stopOnQueue();
    void publish();
    void acceptNext(std::int64_t generation);
    void admit(asio::ip::tcp::socket socket);
    // False when every channel from the address that is not admitted has said hello.
    bool dropOldestSilentFrom(const asio::ip::address& address);
    void markChannel(const ReliableChannel& channel, bool AcceptedChannel::*mark);
    void tcpListenerReady(std::int64_t generation);
    void startDatagramListener(std::optional<std::uint16_t> preferredPort, std::int64_t generation);
    void receiveNext(const std::shared_ptr<DatagramListener>& listener, std::int64_t generation,
                     std::optional<std::uint16_t> preferredPort);
    void datagramListenerFailed(const std::error_code& error,
                                std::optional<std::uint16_t> preferredPort);
    std::int64_t acceptFlow(const asio::ip::udp::endpoint& remote);
    void removeFlow(std::int64_t id);
    void scheduleMaintenance(std::int64_t generation);
    asio::ip::address bindAddress() const;

    NetworkQueue executor_;
    Options options_;
    std::shared_ptr<asio::ip::tcp::acceptor> tcpListener_;
    std::shared_ptr<DatagramListener> udpListener_;
    std::int64_t generation_ = 0;
    std::vector<std::shared_ptr<NetworkReliableChannel>> pending_;
    // Every channel accepted and still alive, oldest first.
    std::vector<AcceptedChannel> channels_;
    RateLimitedLog refusals_;
    Inbox<ReceivedDatagram> datagrams_;
    std::map<std::int64_t, Flow> flows_;
    std::map<asio::ip::udp::endpoint, std::int64_t> flowByRemote_;
    std::int64_t nextFlow_ = 1;
    struct Ports {
        std::optional<std::uint16_t> tcp;
        std::optional<std::uint16_t> udp;
    } ports_;
    std::optional<Advertisement> advertisement_;
    std::shared_ptr<asio::steady_timer> maintenance_;
    bool peerToPeer_ = false;
    std::unique_ptr<ServiceAdvertiser> advertiser_;
};

}  // namespace rf
