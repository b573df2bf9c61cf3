#pragma once

// What the network sessions see of whatever carries their bytes: reliable framed message
// channels, datagram flows, and the transports and factories that make them. The real
// network (NetworkTransportFactory) and the in-memory network (MemoryNetwork) both
// implement these, so the same session code runs over either.
//
// Guarantees the sessions rely on:
// - Messages of one reliable channel arrive whole and in sending order; a lost link shows
//   as closed or failed, never as a partial message.
// - Datagrams may be lost, duplicated or reordered, but each arrives exactly as sent.
// - receive(), receiveDatagrams() and acceptChannels() hand over each item once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "TankNetworking/Wire/WireProtocol.hpp"

namespace rf {

using Bytes = std::vector<std::uint8_t>;

namespace TransportLimits {
inline constexpr std::size_t maxDatagramSize =
    static_cast<std::size_t>(WireProtocol::maxDatagramSize);
inline constexpr std::size_t maxStreamMessageSize =
    static_cast<std::size_t>(WireProtocol::maxSessionMessageSize);
// Per channel end: messages and payload bytes waiting to be sent.
inline constexpr std::int64_t maxMessagesInFlight = 256;
inline constexpr std::int64_t maxBytesInFlight = 4194304;
// Byte budget of a stream channel's receive inbox (4 MiB).
inline constexpr std::int64_t streamInboxBytes = 4194304;
}  // namespace TransportLimits

// A DNS-SD service instance as the browser found it; the platform resolves it on connect.
struct ServiceEndpoint {
    std::string name;
    std::string type;
    std::string domain;
    // The interface the browser saw it on (0 when any).
    std::int32_t interfaceIndex = 0;

    bool operator==(const ServiceEndpoint&) const = default;
    // "<name>.<type>.<domain>"
    std::string description() const;
};

// Where a client connects.
struct SessionEndpoint {
    struct HostPort {
        std::string host;
        std::uint16_t port = 0;
        bool operator==(const HostPort&) const = default;
    };
    struct Service {
        ServiceEndpoint endpoint;
        bool peerToPeer = false;
        bool operator==(const Service&) const = default;
    };
    struct Memory {
        std::string name;
        bool operator==(const Memory&) const = default;
    };

    std::variant<HostPort, Service, Memory> value;

    static SessionEndpoint hostPort(std::string host, std::uint16_t port) {
        return {HostPort{std::move(host), port}};
    }
    static SessionEndpoint service(ServiceEndpoint endpoint, bool peerToPeer) {
        return {Service{std::move(endpoint), peerToPeer}};
    }
    static SessionEndpoint memory(std::string name) { return {Memory{std::move(name)}}; }

    bool operator==(const SessionEndpoint&) const = default;

    std::string description() const;
    // "hostPort", "service", "service-p2p" or "memory".
    std::string kind() const;
    bool isPeerToPeer() const;
    std::size_t hash() const;
};

// The state of one reliable link. closed and failed are terminal.
struct LinkState {
    struct Connecting {
        bool operator==(const Connecting&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    struct Closed {
        bool operator==(const Closed&) const = default;
    };
    struct Failed {
        std::string reason;
        // The peer sent what this version cannot read (a frame beyond the largest message):
        // the link was made and the peer answered.
        bool unreadable = false;
        bool operator==(const Failed&) const = default;
    };

    std::variant<Connecting, Ready, Closed, Failed> value;

    static LinkState connecting() { return {Connecting{}}; }
    static LinkState ready() { return {Ready{}}; }
    static LinkState closed() { return {Closed{}}; }
    static LinkState failed(std::string reason) { return {Failed{std::move(reason)}}; }
    static LinkState unreadable(std::string reason) { return {Failed{std::move(reason), true}}; }

    bool isConnecting() const { return std::holds_alternative<Connecting>(value); }
    bool isReady() const { return std::holds_alternative<Ready>(value); }
    bool isClosed() const { return std::holds_alternative<Closed>(value); }
    bool isFailed() const { return std::holds_alternative<Failed>(value); }
    bool isTerminal() const { return isClosed() || isFailed(); }
    bool isUnreadable() const {
        const auto* failed = std::get_if<Failed>(&value);
        return failed != nullptr && failed->unreadable;
    }
    // The failure text, when failed.
    std::optional<std::string> failureReason() const;

    bool operator==(const LinkState&) const = default;
};

// What a host publishes about its match.
struct Advertisement {
    std::string name;
    std::uint32_t sessionID = 0;
    std::int64_t players = 0;
    std::int64_t maxPlayers = 0;
    std::optional<std::uint16_t> udpPort;

    bool operator==(const Advertisement&) const = default;
};

// One remote datagram peer of a host transport.
struct DatagramFlow {
    std::int64_t id = 0;
    bool operator==(const DatagramFlow&) const = default;
};

struct ReceivedDatagram {
    DatagramFlow flow;
    Bytes bytes;
    bool operator==(const ReceivedDatagram&) const = default;
};

inline std::int64_t datagramByteCount(const ReceivedDatagram& datagram) {
    return static_cast<std::int64_t>(datagram.bytes.size());
}

// One ordered, framed message link between host and client.
class ReliableChannel {
public:
    virtual ~ReliableChannel() = default;
    virtual LinkState linkState() const = 0;
    // Dropped without a word unless ready; exceeding the send limits fails the link.
    virtual void send(std::span<const std::uint8_t> message) = 0;
    // Every complete message so far, oldest first; never blocks.
    virtual std::vector<Bytes> receive() = 0;
    // connecting or ready become closed; closed and failed stay.
    virtual void close() = 0;
};

class HostTransport {
public:
    virtual ~HostTransport() = default;
    // Throws TransportError "already listening" when already listening.
    virtual void listen(std::optional<std::uint16_t> port,
                        std::optional<Advertisement> advertisement) = 0;
    virtual void stop() = 0;
    virtual std::optional<std::uint16_t> tcpPort() const = 0;
    virtual std::optional<std::uint16_t> udpPort() const = 0;
    virtual void updateAdvertisement(const Advertisement& advertisement) = 0;
    // The channels accepted since the last call, each once; the caller owns them.
    virtual std::vector<std::shared_ptr<ReliableChannel>> acceptChannels() = 0;
    virtual std::vector<ReceivedDatagram> receiveDatagrams() = 0;
    // Dropped without a word when empty, over 1,400 bytes, or the flow is unknown.
    virtual void send(std::span<const std::uint8_t> datagram, DatagramFlow flow) = 0;
    // false when the flow no longer exists.
    virtual bool authenticate(DatagramFlow flow) = 0;
    virtual void closeFlow(DatagramFlow flow) = 0;
    // How far the peer of a channel that acceptChannels() handed out has come, for a
    // transport that bounds the connections one source address keeps without an admitted
    // player. Such a bound may close a channel whose peer has said no hello to make room for
    // another, but never one whose peer said a valid hello and waits for the host's decision;
    // an admitted player's channel no longer counts towards its address at all.
    virtual void channelSaidHello(const ReliableChannel& channel) = 0;
    virtual void authenticateChannel(const ReliableChannel& channel) = 0;
};

// Made for one endpoint and used once: connect, open the datagram path, close.
class ClientTransport {
public:
    virtual ~ClientTransport() = default;
    virtual LinkState linkState() const = 0;
    // Failures show in linkState, never as an exception.
    virtual void connect() = 0;
    virtual void send(std::span<const std::uint8_t> message) = 0;
    virtual std::vector<Bytes> receive() = 0;
    virtual void openDatagramChannel(std::uint16_t port) = 0;
    virtual void sendDatagram(std::span<const std::uint8_t> datagram) = 0;
    virtual std::vector<Bytes> receiveDatagrams() = 0;
    virtual void close() = 0;
};

class TransportFactory {
public:
    virtual ~TransportFactory() = default;
    virtual std::shared_ptr<HostTransport> makeHost() = 0;
    virtual std::shared_ptr<ClientTransport> makeClient(const SessionEndpoint& endpoint) = 0;
};

// Datagram sizes every transport accepts: 1 to 1,400 bytes.
inline bool isDatagramSizeAllowed(std::size_t size) {
    return size >= 1 && size <= TransportLimits::maxDatagramSize;
}

}  // namespace rf

template <>
struct std::hash<rf::SessionEndpoint> {
    std::size_t operator()(const rf::SessionEndpoint& endpoint) const { return endpoint.hash(); }
};

template <>
struct std::hash<rf::DatagramFlow> {
    std::size_t operator()(const rf::DatagramFlow& flow) const {
        return std::hash<std::int64_t>{}(flow.id);
    }
};
