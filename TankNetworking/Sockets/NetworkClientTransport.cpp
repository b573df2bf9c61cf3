/*
 * Client side of a network session: a reliable stream channel to the host plus an optional
 * connected UDP socket for datagrams. Public calls run their work synchronously on the network
 * thread's queue through executor_. connect() dials a host and port directly, or first resolves a
 * DNS-SD service through options_.resolver and posts the result back to the queue. Once the
 * channel reaches the host it records remote_, which openDatagramChannel needs, and a generation
 * counter raised by closeOnQueue makes callbacks from an earlier connection drop out.
 */
#include "TankNetworking/Sockets/NetworkClientTransport.hpp"

#include <net/if.h>

#include "Logging/Log.hpp"
#include "TankNetworking/Sockets/DatagramReceive.hpp"

namespace rf {
namespace {

// One failure text for both a service with no resolver and one that resolves to nothing.
constexpr const char* unresolvedService = "service could not be resolved";

// Only a literal IP address is accepted; a host name or a missing host gives nullopt, and no
// lookup is made.
std::optional<asio::ip::address> addressOf(const RemotePath& remote) {
    if (!remote.host) {
        return std::nullopt;
    }
    std::error_code error;
    auto address = asio::ip::make_address(*remote.host, error);
    if (error) {
        return std::nullopt;
    }
    return address;
}

}  // namespace

struct NetworkClientTransport::DatagramConnection {
    explicit DatagramConnection(asio::io_context& context) : socket(context) {}
    asio::ip::udp::socket socket;
    // One byte over the limit, so an oversized datagram fills it past maxDatagramSize instead of
    // looking like one of exactly the maximum size.
    std::array<std::uint8_t, TransportLimits::maxDatagramSize + 1> buffer{};
};

// Made as a shared_ptr because the callbacks take weak_from_this, which needs shared ownership.
std::shared_ptr<NetworkClientTransport> NetworkClientTransport::make(
    std::shared_ptr<NetworkThread> thread, SessionEndpoint endpoint, Options options) {
    return std::shared_ptr<NetworkClientTransport>(
        new NetworkClientTransport(std::move(thread), std::move(endpoint), std::move(options)));
}

NetworkClientTransport::NetworkClientTransport(std::shared_ptr<NetworkThread> thread,
                                               SessionEndpoint endpoint, Options options)
    : executor_(std::move(thread)),
      endpoint_(std::move(endpoint)),
      options_(std::move(options)),
      datagramInbox_(byteCountOf) {}

NetworkClientTransport::~NetworkClientTransport() {
    // Closing and releasing the channel and the socket on the queue keeps their teardown on the
    // network thread that uses them.
    executor_.sync([this] {
        closeOnQueue();
        channel_.reset();
        udp_.reset();
    });
}

LinkState NetworkClientTransport::linkState() const {
    // Before a channel exists, the transport's own state answers, for example failed after a bad
    // port.
    return executor_.sync([this] { return channel_ ? channel_->linkState() : linkState_; });
}

void NetworkClientTransport::connect() {
    executor_.sync([this] {
        // Only one connect per transport: once a channel exists, or the state has left connecting,
        // the call does nothing.
        if (channel_ || !linkState_.isConnecting()) {
            return;
        }
        const auto parameters = makeStreamParameters(options_.peerToPeer);
        if (std::holds_alternative<SessionEndpoint::Memory>(endpoint_.value)) {
            // A memory endpoint or port 0 fails here, without making a channel.
            linkState_ = LinkState::failed("memory endpoints need a MemoryNetwork");
            return;
        }
        const auto* hostPort = std::get_if<SessionEndpoint::HostPort>(&endpoint_.value);
        if (hostPort && hostPort->port == 0) {
            linkState_ = LinkState::failed("bad port");
            return;
        }
        Log::network().info("Connecting, peer-to-peer Wi-Fi {}",
                            options_.peerToPeer ? "on" : "off");
        // The generation is captured so a connected report from a channel closed meanwhile cannot
        // set remote_.
        const std::int64_t generation = generation_;
        channel_ = NetworkReliableChannel::makeOutgoing(
            executor_.thread(), parameters,
            [weak = weak_from_this(), generation](const RemotePath& path) {
                auto self = weak.lock();
                if (!self || self->generation_ != generation) {
                    return;
                }
                self->remote_ = path;
                Log::network().info("Connected over {}", path.routeName());
            });
        if (hostPort) {
            channel_->connectTo(hostPort->host, hostPort->port);
            return;
        }
        const auto& service = std::get<SessionEndpoint::Service>(endpoint_.value);
        if (!options_.resolver) {
            channel_->failConnecting(unresolvedService);
            return;
        }
        // The completion may run on another thread or at once on this one, so it only posts back
        // to the network queue; the weak channel lets the resolve of a closed transport end
        // quietly.
        std::weak_ptr<NetworkReliableChannel> weakChannel = channel_;
        auto thread = executor_.thread();
        options_.resolver->resolve(
            service.endpoint, [weakChannel, thread](std::optional<ResolvedService> resolved) {
                NetworkQueue(thread).async([weakChannel, resolved = std::move(resolved)] {
                    auto channel = weakChannel.lock();
                    if (!channel) {
                        return;
                    }
                    if (resolved) {
                        channel->connectTo(resolved->host, resolved->port);
                    } else {
                        channel->failConnecting(unresolvedService);
                    }
                });
            });
    });
}

void NetworkClientTransport::send(std::span<const std::uint8_t> message) {
    executor_.sync([&] {
        if (channel_) {
            channel_->send(message);
        }
    });
}

std::vector<Bytes> NetworkClientTransport::receive() {
    // The channel is copied out on the queue and received from outside it.
    auto channel = executor_.sync([this] { return channel_; });
    return channel ? channel->receive() : std::vector<Bytes>{};
}

void NetworkClientTransport::openDatagramChannel(std::uint16_t port) {
    executor_.sync([&] {
        // Needs a ready reliable link with its remote address, no UDP path yet, and a nonzero
        // port; otherwise nothing happens.
        if (!channel_ || !channel_->linkState().isReady() || udp_ || !remote_ || port == 0) {
            return;
        }
        const auto parameters = makeDatagramParameters(options_.peerToPeer);
        (void)parameters;  // peer-to-peer links do not exist here; no reuse on UDP
        const bool throughService =
            options_.peerToPeer &&
            std::holds_alternative<SessionEndpoint::Service>(endpoint_.value) &&
            remote_->port == port;
        if (throughService) {
            // The service resolves to the address the reliable link reached, so that
            // address with the granted port is the same target.
            Log::network().info("Opening the datagram channel through the service");
        }
        // A remote host that is not a literal address leaves no UDP path and udpReady_ unchanged.
        const auto address = addressOf(*remote_);
        if (!address) {
            return;
        }
        auto connection = std::make_shared<DatagramConnection>(executor_.context());
        // udp_ is set before the socket opens, so even a failed open stops later calls from trying
        // again; udpReady_ marks whether the path can be used.
        udp_ = connection;
        std::error_code error;
        connection->socket.open(address->is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4(),
                                error);
        if (!error) {
            connection->socket.non_blocking(true, error);
        }
        if (!error) {
            // Connecting fixes the UDP peer, so send() needs no address and receives take only
            // that peer's datagrams.
            connection->socket.connect(asio::ip::udp::endpoint(*address, port), error);
        }
        if (error) {
            udpReady_ = false;  // a path that cannot be opened never carries datagrams
            return;
        }
        udpReady_ = true;
        receiveNext(connection, generation_);
    });
}

// Each completion rearms the next receive until the connection is replaced or closed, the
// generation changes, or a non-transient error ends the loop. A transient error, or a size not
// allowed, skips that datagram but keeps the loop going.
void NetworkClientTransport::receiveNext(const std::shared_ptr<DatagramConnection>& connection,
                                         std::int64_t generation) {
    connection->socket.async_receive(
        asio::buffer(connection->buffer), [weak = weak_from_this(), connection, generation](
                                              const std::error_code& error, std::size_t size) {
            auto self = weak.lock();
            if (!self || self->generation_ != generation || self->udp_ != connection) {
                return;
            }
            if (error && !isTransientDatagramReceiveError(error)) {
                return;
            }
            if (!error && isDatagramSizeAllowed(size)) {
                self->datagramInbox_.push(
                    Bytes(connection->buffer.begin(),
                          connection->buffer.begin() + static_cast<std::ptrdiff_t>(size)));
            }
            self->receiveNext(connection, generation);
        });
}

void NetworkClientTransport::sendDatagram(std::span<const std::uint8_t> datagram) {
    executor_.sync([&] {
        if (!isDatagramSizeAllowed(datagram.size()) || !udpReady_ || !udp_) {
            return;
        }
        std::error_code ignored;  // a datagram that cannot go out is simply lost
        udp_->socket.send(asio::buffer(datagram.data(), datagram.size()), 0, ignored);
    });
}

// Drained directly, without going through the queue like the other calls.
std::vector<Bytes> NetworkClientTransport::receiveDatagrams() { return datagramInbox_.drain(); }

bool NetworkClientTransport::isDatagramPathReady() const {
    return executor_.sync([this] { return udpReady_ && udp_ != nullptr; });
}

void NetworkClientTransport::close() {
    executor_.sync([this] { closeOnQueue(); });
}

void NetworkClientTransport::closeOnQueue() {
    // Raising the generation first makes every callback still pending from this connection drop
    // out. The inbox is drained so no datagram from the closed path is returned later.
    generation_ += 1;
    if (channel_) {
        channel_->close();
    }
    if (udp_) {
        std::error_code ignored;
        udp_->socket.close(ignored);
        udp_.reset();
    }
    udpReady_ = false;
    remote_.reset();
    datagramInbox_.drain();
    linkState_ = LinkState::closed();
}

}  // namespace rf
