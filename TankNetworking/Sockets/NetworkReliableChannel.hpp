#pragma once

// One reliable channel over a TCP connection. On the stream every message travels as
//   offset 0  u32  payload length N, little-endian (at most 1,048,576)
//   offset 4  N    the payload
// and frames follow each other with nothing between them. A frame of length 0 carries
// nothing and is skipped.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "TankNetworking/Sockets/NetworkPath.hpp"
#include "TankNetworking/Sockets/NetworkQueue.hpp"
#include "TankNetworking/Sockets/SocketsLayer.hpp"
#include "TankNetworking/Transport/Inbox.hpp"
#include "TankNetworking/Transport/SendBudget.hpp"
#include "TankNetworking/Transport/Transport.hpp"

namespace rf {

// An IPv4 peer seen through an IPv6 socket ("::ffff:10.0.0.5") as its IPv4 address.
asio::ip::address unmappedAddress(const asio::ip::address& address);

// How a link ends on a socket error, before or after it was ready. The peer ending the
// stream (also by a reset) closes it; any other error fails it with a text the player may
// read, never the system's own.
LinkState linkStateAfter(const std::error_code& error, bool wasReady);

class NetworkReliableChannel final : public ReliableChannel,
                                     public std::enable_shared_from_this<NetworkReliableChannel> {
public:
    using OnReady = std::function<void(const RemotePath&)>;

    // A connection the host accepted; it becomes ready on the network thread.
    static std::shared_ptr<NetworkReliableChannel> makeAccepted(
        std::shared_ptr<NetworkThread> thread, asio::ip::tcp::socket socket,
        StreamParameters parameters, OnReady onReady);

    // An outgoing connection, still without its target: connectTo() gives it one, or
    // failConnecting() ends it. The connection time-out runs from creation. Call on the
    // network thread.
    static std::shared_ptr<NetworkReliableChannel> makeOutgoing(
        std::shared_ptr<NetworkThread> thread, StreamParameters parameters, OnReady onReady);

    ~NetworkReliableChannel() override;

    LinkState linkState() const override;
    void send(std::span<const std::uint8_t> message) override;
    std::vector<Bytes> receive() override;
    void close() override;

    // Resolves the host (a name or an address) and connects. Network thread only.
    void connectTo(const std::string& host, std::uint16_t port);
    void failConnecting(std::string reason);

    // The storage held for the message being received: it grows with the bytes that
    // arrive, whatever length the frame announced.
    std::size_t partialMessageStorage() const;

    // The remote end, once connected (network thread only).
    std::optional<asio::ip::tcp::endpoint> remoteEndpoint() const;

private:
    struct Connection;
    struct PendingWrite {
        Bytes frame;
        std::size_t payloadBytes = 0;
    };

    NetworkReliableChannel(std::shared_ptr<NetworkThread> thread, OnReady onReady);

    void attach(std::shared_ptr<Connection> connection);
    void becomeReady();
    static std::shared_ptr<NetworkReliableChannel> connectStepSucceeded(
        const std::weak_ptr<NetworkReliableChannel>& weak, const std::error_code& error);
    bool readEnded(const std::error_code& error);
    void readHeader();
    void readBody(std::uint32_t length);
    void writeNext();
    void fail(std::string reason, bool unreadable = false);
    void failWith(const std::error_code& error);
    void logEnd(std::string_view logText);
    void finish(LinkState terminal);
    void closeOnQueue();

    NetworkQueue executor_;
    std::shared_ptr<Connection> connection_;
    Inbox<Bytes> inbox_;
    LinkState linkState_ = LinkState::connecting();
    SendBudget sent_;
    OnReady onReady_;
    StreamParameters parameters_;
};

}  // namespace rf
