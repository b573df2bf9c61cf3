#include "TankNetworking/Sockets/NetworkReliableChannel.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <system_error>

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "Logging/Log.hpp"
#include "TankNetworking/Wire/WireFraming.hpp"

namespace rf {
namespace {

constexpr const char* sendBufferExceeded = "reliable send buffer exceeded";
constexpr const char* receiveBufferExceeded = "reliable receive buffer exceeded";
constexpr const char* oversizedMessage = "oversized message";

// How long a closed channel may keep flushing what it had queued before the socket goes.
constexpr auto flushTimeout = std::chrono::seconds(2);

// What the player reads when a link ends on a system error: the system's own text stays in
// the log, in its log-safe form.
constexpr const char* unreachable = "Could not reach the host";
constexpr const char* connectionLost = "Lost the connection to the host";

// Both ends of every stream: no-delay, linear retransmission timeouts for a thin stream, and a
// bound on how long its data may stay undelivered.
// A kernel that refuses an option still carries the stream, only less well on a poor link.
void applyStreamOptions(asio::ip::tcp::socket& socket, const StreamParameters& parameters) {
    std::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(parameters.noDelay), ignored);
    const int thin = parameters.thinLinearTimeouts ? 1 : 0;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_THIN_LINEAR_TIMEOUTS, &thin, sizeof thin);
    const auto undelivered = static_cast<unsigned>(parameters.undeliveredLimit * 1000.0);
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_USER_TIMEOUT, &undelivered,
                 sizeof undelivered);
}

std::string scopeInterfaceName(unsigned long index) {
    char name[IF_NAMESIZE] = {};
    if (index == 0 || if_indextoname(static_cast<unsigned>(index), name) == nullptr) {
        return {};
    }
    return name;
}

bool sameAddress(const sockaddr* entry, const asio::ip::address& address) {
    if (entry == nullptr) {
        return false;
    }
    if (entry->sa_family == AF_INET && address.is_v4()) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry);
        const auto bytes = address.to_v4().to_bytes();
        return std::memcmp(&in->sin_addr, bytes.data(), bytes.size()) == 0;
    }
    if (entry->sa_family == AF_INET6 && address.is_v6()) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry);
        const auto bytes = address.to_v6().to_bytes();
        return std::memcmp(&in6->sin6_addr, bytes.data(), bytes.size()) == 0;
    }
    return false;
}

// The interface that owns the connection's local address stands in for its path.
std::optional<std::vector<NetworkInterface>> pathInterfaces(const asio::ip::address& local) {
    const auto available = listAvailableInterfaces();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::vector<NetworkInterface> used;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name != nullptr && sameAddress(entry->ifa_addr, local)) {
            for (const auto& candidate : available) {
                if (candidate.name == entry->ifa_name) {
                    used.push_back(candidate);
                }
            }
            break;
        }
    }
    freeifaddrs(list);
    return used;
}

RemotePath remotePathOf(const asio::ip::tcp::socket& socket) {
    std::error_code error;
    const auto remote = socket.remote_endpoint(error);
    if (error) {
        return RemotePath::make(std::nullopt, std::nullopt);
    }
    const auto address = unmappedAddress(remote.address());
    RemoteAddress remoteAddress;
    remoteAddress.port = remote.port();
    remoteAddress.isIPv6 = address.is_v6();
    // The text keeps an IPv6 scope ("fe80::1%eth0"), so the datagram path can reuse it.
    remoteAddress.host = address.to_string();
    if (address.is_v6() && address.to_v6().scope_id() != 0) {
        remoteAddress.scopeName = scopeInterfaceName(address.to_v6().scope_id());
    }
    const auto local = socket.local_endpoint(error);
    return RemotePath::make(
        remoteAddress, error ? std::nullopt : pathInterfaces(unmappedAddress(local.address())));
}

}  // namespace

LinkState linkStateAfter(const std::error_code& error, bool wasReady) {
    // A peer that resets or aborts the stream has closed it as surely as one that ends it:
    // a host that quits with our last ping still unread resets the connection.
    if (wasReady &&
        (error == asio::error::eof || error == asio::error::connection_reset ||
         error == asio::error::connection_aborted || error == asio::error::broken_pipe)) {
        return LinkState::closed();
    }
    return LinkState::failed(wasReady ? connectionLost : unreachable);
}

asio::ip::address unmappedAddress(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    return address;
}

struct NetworkReliableChannel::Connection {
    explicit Connection(asio::io_context& context)
        : socket(context), resolver(context), timer(context) {}
    explicit Connection(asio::ip::tcp::socket accepted)
        : socket(std::move(accepted)),
          resolver(socket.get_executor()),
          timer(socket.get_executor()) {}

    void shutdownNow() {
        std::error_code ignored;
        timer.cancel();
        resolver.cancel();
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    // Writes go out one at a time, in order. The connection outlives a closed channel
    // while it flushes, so the write chain holds only the connection.
    static void writeNext(const std::shared_ptr<Connection>& connection) {
        asio::async_write(connection->socket, asio::buffer(connection->writes.front().frame),
                          [connection](const std::error_code& error, std::size_t) {
                              const std::size_t payload = connection->writes.front().payloadBytes;
                              connection->writes.pop_front();
                              if (connection->onWritten) {
                                  connection->onWritten(payload, error);
                              }
                              if (error) {
                                  connection->writes.clear();
                                  connection->shutdownNow();
                              } else if (!connection->writes.empty()) {
                                  writeNext(connection);
                              } else if (connection->closeWhenFlushed) {
                                  connection->shutdownNow();
                              }
                          });
    }

    asio::ip::tcp::socket socket;
    asio::ip::tcp::resolver resolver;
    asio::steady_timer timer;
    std::array<std::uint8_t, 4> header{};
    // Where the body's bytes land before they join it.
    std::array<std::uint8_t, 8192> chunk{};
    Bytes body;
    std::deque<PendingWrite> writes;
    bool closeWhenFlushed = false;
    // Lowers the channel's counters; holds the channel weakly.
    std::function<void(std::size_t payload, const std::error_code& error)> onWritten;
};

void NetworkReliableChannel::attach(std::shared_ptr<Connection> connection) {
    connection->onWritten = [weak = weak_from_this()](std::size_t payload,
                                                      const std::error_code& error) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->sent_.release(payload);
        if (error && self->linkState_.isReady()) {
            self->failWith(error);
        }
    };
    connection_ = std::move(connection);
}

NetworkReliableChannel::NetworkReliableChannel(std::shared_ptr<NetworkThread> thread,
                                               OnReady onReady)
    : executor_(std::move(thread)),
      inbox_(byteCountOf, TransportLimits::streamInboxBytes),
      onReady_(std::move(onReady)) {}

std::shared_ptr<NetworkReliableChannel> NetworkReliableChannel::makeAccepted(
    std::shared_ptr<NetworkThread> thread, asio::ip::tcp::socket socket,
    StreamParameters parameters, OnReady onReady) {
    std::shared_ptr<NetworkReliableChannel> channel(
        new NetworkReliableChannel(std::move(thread), std::move(onReady)));
    channel->parameters_ = parameters;
    applyStreamOptions(socket, parameters);
    channel->attach(std::make_shared<Connection>(std::move(socket)));
    channel->executor_.async([weak = channel->weak_from_this()] {
        if (auto self = weak.lock()) {
            self->becomeReady();
        }
    });
    return channel;
}

std::shared_ptr<NetworkReliableChannel> NetworkReliableChannel::makeOutgoing(
    std::shared_ptr<NetworkThread> thread, StreamParameters parameters, OnReady onReady) {
    std::shared_ptr<NetworkReliableChannel> channel(
        new NetworkReliableChannel(std::move(thread), std::move(onReady)));
    channel->parameters_ = parameters;
    channel->attach(std::make_shared<Connection>(channel->executor_.context()));
    // Linux keeps retrying an unanswered connect for minutes; the link gives up sooner.
    auto& timer = channel->connection_->timer;
    timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(parameters.connectionTimeout)));
    timer.async_wait([weak = channel->weak_from_this()](const std::error_code& error) {
        auto self = weak.lock();
        if (!error && self && self->linkState_.isConnecting()) {
            self->failWith(std::make_error_code(std::errc::timed_out));
        }
    });
    return channel;
}

NetworkReliableChannel::~NetworkReliableChannel() {
    // The socket is closed, and the connection released, on the network thread.
    executor_.sync([this] {
        closeOnQueue();
        connection_.reset();
    });
}

// The channel, when it is still connecting and the step went well; a failed step fails it.
std::shared_ptr<NetworkReliableChannel> NetworkReliableChannel::connectStepSucceeded(
    const std::weak_ptr<NetworkReliableChannel>& weak, const std::error_code& error) {
    auto self = weak.lock();
    if (!self || !self->linkState_.isConnecting()) {
        return nullptr;
    }
    if (error) {
        self->failWith(error);
        return nullptr;
    }
    return self;
}

void NetworkReliableChannel::connectTo(const std::string& host, std::uint16_t port) {
    if (!linkState_.isConnecting()) {
        return;
    }
    auto connection = connection_;
    connection->resolver.async_resolve(
        host, std::to_string(port),
        [weak = weak_from_this(), connection](const std::error_code& error,
                                              asio::ip::tcp::resolver::results_type results) {
            if (!connectStepSucceeded(weak, error)) {
                return;
            }
            asio::async_connect(
                connection->socket, results,
                [weak, connection](const std::error_code& error, const asio::ip::tcp::endpoint&) {
                    auto self = connectStepSucceeded(weak, error);
                    if (!self) {
                        return;
                    }
                    connection->timer.cancel();
                    applyStreamOptions(connection->socket, self->parameters_);
                    self->becomeReady();
                });
        });
}

void NetworkReliableChannel::failConnecting(std::string reason) {
    if (linkState_.isConnecting()) {
        fail(std::move(reason));
    }
}

std::optional<asio::ip::tcp::endpoint> NetworkReliableChannel::remoteEndpoint() const {
    std::error_code error;
    auto endpoint = connection_->socket.remote_endpoint(error);
    if (error) {
        return std::nullopt;
    }
    return endpoint;
}

void NetworkReliableChannel::becomeReady() {
    if (!linkState_.isConnecting()) {
        return;
    }
    if (onReady_) {
        onReady_(remotePathOf(connection_->socket));
    }
    if (!linkState_.isConnecting()) {
        return;
    }
    linkState_ = LinkState::ready();
    readHeader();
}

bool NetworkReliableChannel::readEnded(const std::error_code& error) {
    if (error) {
        failWith(error);
        return true;
    }
    return false;
}

void NetworkReliableChannel::readHeader() {
    auto connection = connection_;
    asio::async_read(
        connection->socket, asio::buffer(connection->header),
        [weak = weak_from_this(), connection](const std::error_code& error, std::size_t) {
            auto self = weak.lock();
            if (!self || !self->linkState_.isReady() || self->readEnded(error)) {
                return;
            }
            const auto& h = connection->header;
            const std::uint32_t length =
                static_cast<std::uint32_t>(h[0]) | (static_cast<std::uint32_t>(h[1]) << 8) |
                (static_cast<std::uint32_t>(h[2]) << 16) | (static_cast<std::uint32_t>(h[3]) << 24);
            if (length > TransportLimits::maxStreamMessageSize) {
                self->fail(oversizedMessage, true);
            } else if (length == 0) {
                self->readHeader();
            } else {
                self->readBody(length);
            }
        });
}

// The body grows with the bytes that arrive, never ahead of them: a peer that announces
// a large frame and then trickles costs what it sent, not what it announced.
void NetworkReliableChannel::readBody(std::uint32_t length) {
    auto connection = connection_;
    const std::size_t missing = length - connection->body.size();
    connection->socket.async_read_some(
        asio::buffer(connection->chunk.data(), std::min(missing, connection->chunk.size())),
        [weak = weak_from_this(), connection, length](const std::error_code& error,
                                                      std::size_t count) {
            auto self = weak.lock();
            if (!self || !self->linkState_.isReady() || self->readEnded(error)) {
                return;
            }
            Bytes& body = connection->body;
            if (body.capacity() < body.size() + count) {
                // Doubling keeps the copies few; the announced length caps the growth.
                body.reserve(std::min<std::size_t>(
                    length, std::max(body.size() + count, 2 * body.capacity())));
            }
            body.insert(body.end(), connection->chunk.begin(),
                        connection->chunk.begin() + static_cast<std::ptrdiff_t>(count));
            if (body.size() < length) {
                self->readBody(length);
                return;
            }
            if (!self->inbox_.push(std::move(body))) {
                self->fail(receiveBufferExceeded);
                return;
            }
            body = Bytes();
            self->readHeader();
        });
}

std::size_t NetworkReliableChannel::partialMessageStorage() const {
    return executor_.sync([this] { return connection_->body.capacity(); });
}

void NetworkReliableChannel::writeNext() { Connection::writeNext(connection_); }

LinkState NetworkReliableChannel::linkState() const {
    return executor_.sync([this] { return linkState_; });
}

void NetworkReliableChannel::send(std::span<const std::uint8_t> message) {
    executor_.sync([this, message] {
        if (!linkState_.isReady()) {
            return;
        }
        if (!sent_.reserve(message.size())) {
            fail(sendBufferExceeded);
            return;
        }
        const bool idle = connection_->writes.empty();
        connection_->writes.push_back(PendingWrite{Framing::frame(message), message.size()});
        if (idle) {
            writeNext();
        }
    });
}

std::vector<Bytes> NetworkReliableChannel::receive() { return inbox_.drain(); }

void NetworkReliableChannel::close() {
    executor_.sync([this] { closeOnQueue(); });
}

void NetworkReliableChannel::closeOnQueue() {
    if (!connection_ || linkState_.isTerminal()) {
        return;
    }
    linkState_ = LinkState::closed();
    auto connection = connection_;
    if (connection->writes.empty()) {
        connection->shutdownNow();
        return;
    }
    // What was sent before close() still goes out, within a bounded time.
    connection->closeWhenFlushed = true;
    connection->timer.cancel();
    connection->timer.expires_after(flushTimeout);
    connection->timer.async_wait([connection](const std::error_code& error) {
        if (!error) {
            connection->shutdownNow();
        }
    });
}

void NetworkReliableChannel::fail(std::string reason, bool unreadable) {
    logEnd(reason);
    finish(unreadable ? LinkState::unreadable(std::move(reason))
                      : LinkState::failed(std::move(reason)));
}

// The peer closing the stream, between frames or inside one, ends the link quietly, a reset
// with a line in the log. Any other error is logged with its log-safe description, and the
// link's reason, which the player may read, is never the system's text.
void NetworkReliableChannel::failWith(const std::error_code& error) {
    LinkState next = linkStateAfter(error, linkState_.isReady());
    if (!next.isClosed() || error != asio::error::eof) {
        logEnd(Log::describe(std::system_error(error)));
    }
    finish(std::move(next));
}

// Why a link ended is worth a line to whoever debugs a LAN game; what the peer sent never is.
void NetworkReliableChannel::logEnd(std::string_view logText) {
    std::error_code error;
    const auto remote = connection_->socket.remote_endpoint(error);
    if (error) {
        Log::network().notice("Connection failed: {}", logText);
    } else {
        Log::network().notice("Connection with {} failed: {}",
                              unmappedAddress(remote.address()).to_string(), logText);
    }
}

void NetworkReliableChannel::finish(LinkState terminal) {
    linkState_ = std::move(terminal);
    connection_->shutdownNow();
}

}  // namespace rf
