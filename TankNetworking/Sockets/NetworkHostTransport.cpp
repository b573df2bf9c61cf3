/*
 * Runs the host side of a session over TCP and UDP sockets. listen binds a TCP acceptor, and the
 * accept loop admits each connection as a reliable channel under per-address, live and pending
 * limits. Once the TCP port is known, a UDP socket is bound to the same local address, trying that
 * port number first; each new sender endpoint becomes a numbered flow, and its datagrams go to a
 * bounded inbox. A one-second timer flushes the refusal log and drops silent flows. Every
 * asynchronous handler checks generation_, which listen and stop both bump, so completions from an
 * earlier listener do nothing.
 */
#include "TankNetworking/Sockets/NetworkHostTransport.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "Logging/Log.hpp"
#include "TankNetworking/Sockets/DatagramReceive.hpp"
#include "TankNetworking/Sockets/NetworkPath.hpp"
#include "TankNetworking/Transport/TransportError.hpp"

namespace rf {
namespace {

// Wraps the code in a std::system_error so Log::describe can format it like any other exception.
std::string describe(const std::error_code& error) {
    return Log::describe(std::system_error(error));
}

// Errors that concern one failed connection rather than the acceptor; acceptNext retries on these
// instead of stopping the transport.
bool isTransientAcceptError(const std::error_code& error) {
    return error == asio::error::connection_aborted || error == asio::error::try_again ||
           error == asio::error::would_block || error == asio::error::interrupted;
}

}  // namespace

// Default for Options::clock. Callers only compare and subtract its values, so the steady_clock
// epoch does not matter.
double systemUptime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Held by shared_ptr and captured by each receive handler, so the socket, buffer and sender
// endpoint stay alive while a receive is pending. async_receive_from fills sender.
struct NetworkHostTransport::DatagramListener {
    explicit DatagramListener(asio::io_context& context) : socket(context) {}
    asio::ip::udp::socket socket;
    // One byte more than the largest datagram, so a longer one shows as too long.
    std::array<std::uint8_t, TransportLimits::maxDatagramSize + 1> buffer{};
    asio::ip::udp::endpoint sender;
};

// The constructor is private so every instance is owned by a shared_ptr; the handlers rely on
// weak_from_this.
std::shared_ptr<NetworkHostTransport> NetworkHostTransport::make(
    std::shared_ptr<NetworkThread> thread, Options options) {
    return std::shared_ptr<NetworkHostTransport>(
        new NetworkHostTransport(std::move(thread), std::move(options)));
}

NetworkHostTransport::NetworkHostTransport(std::shared_ptr<NetworkThread> thread, Options options)
    : executor_(std::move(thread)),
      options_(std::move(options)),
      refusals_(Log::network(), refusalLogInterval),
      datagrams_(datagramByteCount) {
    if (!options_.clock) {
        options_.clock = systemUptime;
    }
    // Made once per transport and kept across stop and later listens. With no factory, advertiser_
    // stays null and publish does nothing.
    if (options_.advertiserFactory) {
        advertiser_ = options_.advertiserFactory();
    }
}

// Stops synchronously on the network queue before the members go away. Handlers still pending then
// fail to lock their weak pointer, or see a changed generation.
NetworkHostTransport::~NetworkHostTransport() {
    executor_.sync([this] { stopOnQueue(); });
}

// An explicit listenAddress goes through the throwing make_address, so an unparseable string
// throws from listen. Otherwise the IPv6 wildcard is used so one socket can serve both families.
asio::ip::address NetworkHostTransport::bindAddress() const {
    if (options_.listenAddress) {
        return asio::ip::make_address(*options_.listenAddress);
    }
    return asio::ip::address_v6::any();
}

void NetworkHostTransport::listen(std::optional<std::uint16_t> port,
                                  std::optional<Advertisement> advertisement) {
    executor_.sync([&] {
        if (tcpListener_) {
            throw TransportError::unavailable("already listening");
        }
        // The policy is asked again on every listen; its answer fixes the stream and datagram
        // parameters until the next one.
        peerToPeer_ = options_.peerToPeerPolicy ? options_.peerToPeerPolicy() : false;
        const auto parameters = makeStreamParameters(peerToPeer_);
        auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(executor_.context());
        auto address = bindAddress();
        std::error_code error;
        acceptor->open(address.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), error);
        // The IPv4 fallback applies only when no address was configured; an explicit IPv6 address
        // that cannot be opened fails listen instead.
        if (error && !options_.listenAddress) {
            // No IPv6 on this machine: every IPv4 interface instead.
            address = asio::ip::address_v4::any();
            error.clear();
            acceptor->open(asio::ip::tcp::v4(), error);
        }
        // Dual-stack is best effort: the error is cleared, so a failure here leaves an IPv6-only
        // listener rather than failing listen.
        if (!error && address.is_v6()) {
            acceptor->set_option(asio::ip::v6_only(false), error);
            error.clear();
        }
        if (!error) {
            acceptor->set_option(
                asio::ip::tcp::acceptor::reuse_address(parameters.reuseLocalEndpoint), error);
        }
        if (!error) {
            // Port 0 lets the system choose; the actual number is read later, in tcpListenerReady.
            acceptor->bind(asio::ip::tcp::endpoint(address, port.value_or(0)), error);
        }
        if (!error) {
            acceptor->listen(asio::socket_base::max_listen_connections, error);
        }
        if (error) {
            throw std::system_error(error);
        }
        // The new generation invalidates any handler still pending from an earlier listener.
        // acceptNext and the maintenance timer capture it.
        generation_ += 1;
        const std::int64_t generation = generation_;
        advertisement_ = std::move(advertisement);
        tcpListener_ = std::move(acceptor);
        publish();
        Log::network().info("Listening, peer-to-peer Wi-Fi {}", peerToPeer_ ? "on" : "off");
        acceptNext(generation);
        // Posted rather than called, so reading the port, publishing and starting UDP happen after
        // this synchronous block returns.
        executor_.async([weak = weak_from_this(), generation] {
            if (auto self = weak.lock()) {
                self->tcpListenerReady(generation);
            }
        });
        scheduleMaintenance(generation);
    });
}

// Records the bound TCP port and publishes with it, then starts UDP with that same number. If
// local_endpoint fails, the port stays unset and the UDP socket asks the system for any port.
void NetworkHostTransport::tcpListenerReady(std::int64_t generation) {
    if (generation != generation_ || !tcpListener_) {
        return;
    }
    std::error_code error;
    const auto local = tcpListener_->local_endpoint(error);
    ports_.tcp = error ? std::nullopt : std::optional<std::uint16_t>(local.port());
    publish();
    if (!udpListener_) {
        startDatagramListener(ports_.tcp, generation);
    }
}

// The captured listener keeps the acceptor alive during the accept. The handler also compares it
// with tcpListener_, so a completion from a closed or replaced acceptor is dropped.
void NetworkHostTransport::acceptNext(std::int64_t generation) {
    auto listener = tcpListener_;
    listener->async_accept([weak = weak_from_this(), generation, listener](
                               const std::error_code& error, asio::ip::tcp::socket socket) {
        auto self = weak.lock();
        if (!self || generation != self->generation_ || self->tcpListener_ != listener) {
            return;  // the socket closes as it goes
        }
        // Any non-transient accept error shuts down the whole transport: both listeners, pending
        // channels and the advertisement.
        if (error) {
            if (isTransientAcceptError(error)) {
                self->acceptNext(generation);
                return;
            }
            Log::network().error("TCP listener failed: {}", describe(error));
            self->stopOnQueue();
            return;
        }
        self->admit(std::move(socket));
        self->acceptNext(generation);
    });
}

void NetworkHostTransport::admit(asio::ip::tcp::socket socket) {
    // Prunes gone or finished channels first, so every limit below counts only live ones.
    std::erase_if(channels_, [](const AcceptedChannel& entry) {
        auto channel = entry.channel.lock();
        return !channel || channel->linkState().isTerminal();
    });
    std::error_code error;
    const auto remote = socket.remote_endpoint(error);
    if (error) {
        return;  // gone already; the socket closes as it goes
    }
    const auto address = unmappedAddress(remote.address());
    // Counts channels from this address that are not yet authenticated, including those that said
    // hello.
    const auto waiting =
        std::count_if(channels_.begin(), channels_.end(), [&](const AcceptedChannel& entry) {
            return !entry.authenticated && entry.address == address;
        });
    // Checks run in order: per address, total live, then pending. For example, with 4 waiting from
    // one address and one of them silent, that one is closed and the new one goes on to the other
    // checks. If all 4 said hello, the new one is refused.
    if (static_cast<std::size_t>(waiting) >= maxWaitingChannelsPerAddress &&
        !dropOldestSilentFrom(address)) {
        // A joiner that said hello keeps its place until the host decides or it leaves.
        refusals_.report(options_.clock(),
                         fmt::format("Refused a connection from {}: {} from one address wait for "
                                     "the host",
                                     address.to_string(), waiting));
        return;
    }
    if (channels_.size() >= maxLiveChannels) {
        refusals_.report(options_.clock(),
                         fmt::format("Refused a connection from {}: {} connections open",
                                     address.to_string(), channels_.size()));
        return;
    }
    if (pending_.size() >= maxPendingChannels) {
        refusals_.report(options_.clock(),
                         fmt::format("Refused a connection from {}: {} connections not yet taken",
                                     address.to_string(), pending_.size()));
        return;
    }
    // The channel is stored twice: weakly in channels_ for bookkeeping, and strongly in pending_
    // until acceptChannels hands it over.
    auto channel = NetworkReliableChannel::makeAccepted(
        executor_.thread(), std::move(socket), makeStreamParameters(peerToPeer_),
        [](const RemotePath& path) {
            Log::network().info("Accepted a connection over {}", path.routeName());
        });
    channels_.push_back(AcceptedChannel{channel, address, false, false});
    pending_.push_back(std::move(channel));
}

// channels_ is oldest first, so find_if picks the oldest silent entry. The entry is also removed
// from pending_ so the session never takes a closed channel. If the channel is already gone, only
// the entry is erased.
bool NetworkHostTransport::dropOldestSilentFrom(const asio::ip::address& address) {
    const auto oldest = std::find_if(
        channels_.begin(), channels_.end(),
        [&](const AcceptedChannel& entry) { return entry.isSilent() && entry.address == address; });
    if (oldest == channels_.end()) {
        return false;
    }
    if (auto channel = oldest->channel.lock()) {
        std::erase(pending_, channel);
        channel->close();
    }
    channels_.erase(oldest);
    refusals_.report(options_.clock(),
                     fmt::format("Dropped the oldest silent connection from {}: {} waiting from "
                                 "one address",
                                 address.to_string(), maxWaitingChannelsPerAddress));
    return true;
}

// Binds to the TCP listener's local address. Any failure on the preferred port retries once with a
// system-chosen port; a failure without a preferred port stops the whole transport. The recursion
// is at most one level deep, because the retry passes nullopt.
void NetworkHostTransport::startDatagramListener(std::optional<std::uint16_t> preferredPort,
                                                 std::int64_t generation) {
    const auto parameters = makeDatagramParameters(peerToPeer_);
    auto listener = std::make_shared<DatagramListener>(executor_.context());
    std::error_code error;
    const auto address = tcpListener_->local_endpoint(error).address();
    if (!error) {
        listener->socket.open(address.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4(), error);
    }
    if (!error && address.is_v6()) {
        listener->socket.set_option(asio::ip::v6_only(false), error);
        error.clear();
    }
    if (!error) {
        listener->socket.set_option(asio::socket_base::reuse_address(parameters.reuseLocalEndpoint),
                                    error);
    }
    if (!error) {
        listener->socket.bind(asio::ip::udp::endpoint(address, preferredPort.value_or(0)), error);
    }
    if (!error) {
        // Non-blocking mode keeps the synchronous send_to in send from waiting on the network
        // thread; a send that cannot go out returns an error, which send ignores.
        listener->socket.non_blocking(true, error);
    }
    if (error) {
        if (preferredPort) {
            startDatagramListener(std::nullopt, generation);  // the TCP port's number is taken
        } else {
            stopOnQueue();
        }
        return;
    }
    udpListener_ = listener;
    receiveNext(listener, generation, preferredPort);
    // The port is read in a later step; once ports_.udp is set, publish adds it to the record and
    // acceptChannels starts handing out channels.
    executor_.async([weak = weak_from_this(), generation, listener] {
        auto self = weak.lock();
        if (!self || generation != self->generation_ || self->udpListener_ != listener) {
            return;
        }
        std::error_code error;
        const auto local = listener->socket.local_endpoint(error);
        self->ports_.udp = error ? std::nullopt : std::optional<std::uint16_t>(local.port());
        self->publish();
    });
}

// Keeps one receive outstanding; each handler arms the next. preferredPort is carried along so a
// failure can still retry on another port.
void NetworkHostTransport::receiveNext(const std::shared_ptr<DatagramListener>& listener,
                                       std::int64_t generation,
                                       std::optional<std::uint16_t> preferredPort) {
    listener->socket.async_receive_from(
        asio::buffer(listener->buffer), listener->sender,
        [weak = weak_from_this(), listener, generation, preferredPort](const std::error_code& error,
                                                                       std::size_t size) {
            auto self = weak.lock();
            if (!self || generation != self->generation_ || self->udpListener_ != listener) {
                return;
            }
            // A transient error skips this datagram and keeps receiving; any other error replaces
            // or stops the listener.
            if (error && !isTransientDatagramReceiveError(error)) {
                self->datagramListenerFailed(error, preferredPort);
                return;
            }
            // Datagrams of a size that isDatagramSizeAllowed rejects are dropped, and receiving
            // continues.
            if (!error && isDatagramSizeAllowed(size)) {
                // Flows are keyed by the exact sender endpoint, address and port, so a client
                // whose port changes gets a new flow.
                auto found = self->flowByRemote_.find(listener->sender);
                const std::int64_t id = found != self->flowByRemote_.end()
                                            ? found->second
                                            : self->acceptFlow(listener->sender);
                self->flows_[id].lastReceived = self->options_.clock();
                // A full inbox loses the datagram; the sender resends what matters.
                self->datagrams_.push(ReceivedDatagram{
                    DatagramFlow{id},
                    Bytes(listener->buffer.begin(),
                          listener->buffer.begin() + static_cast<std::ptrdiff_t>(size))});
            }
            self->receiveNext(listener, generation, preferredPort);
        });
}

// Clearing udpListener_ makes any later handler for the old socket return early. Only a listener
// on the preferred port gets another try.
void NetworkHostTransport::datagramListenerFailed(const std::error_code& error,
                                                  std::optional<std::uint16_t> preferredPort) {
    Log::network().error("UDP listener failed: {}", describe(error));
    std::error_code ignored;
    udpListener_->socket.close(ignored);
    udpListener_.reset();
    if (preferredPort) {
        startDatagramListener(std::nullopt, generation_);
    } else {
        stopOnQueue();
    }
}

// At most maxUnauthenticatedFlows unauthenticated flows exist; when a new endpoint arrives with 64
// of them, the one heard from longest ago is removed. Authenticated flows are never evicted here.
// Ids count up from 1 and stop does not reset them, so a stale DatagramFlow never matches a later
// flow.
std::int64_t NetworkHostTransport::acceptFlow(const asio::ip::udp::endpoint& remote) {
    std::vector<std::int64_t> unauthenticated;
    for (const auto& [id, flow] : flows_) {
        if (!flow.authenticated) {
            unauthenticated.push_back(id);
        }
    }
    if (unauthenticated.size() >= maxUnauthenticatedFlows) {
        const auto oldest = std::min_element(
            unauthenticated.begin(), unauthenticated.end(), [&](std::int64_t a, std::int64_t b) {
                return flows_[a].lastReceived < flows_[b].lastReceived;
            });
        removeFlow(*oldest);
    }
    const std::int64_t id = nextFlow_++;
    flows_[id] = Flow{remote, options_.clock(), false};
    flowByRemote_[remote] = id;
    return id;
}

// Keeps flows_ and flowByRemote_ in step. An unknown id is ignored, so closing a flow twice does
// no harm.
void NetworkHostTransport::removeFlow(std::int64_t id) {
    auto it = flows_.find(id);
    if (it == flows_.end()) {
        return;
    }
    flowByRemote_.erase(it->second.remote);
    flows_.erase(it);
}

// Each later tick is set one second after the previous expiry rather than after now, so ticks do
// not drift. The captured timer, generation and a cancelled wait all end the chain after stop.
void NetworkHostTransport::scheduleMaintenance(std::int64_t generation) {
    if (!maintenance_) {
        maintenance_ = std::make_shared<asio::steady_timer>(executor_.context());
        maintenance_->expires_after(std::chrono::seconds(1));
    } else {
        maintenance_->expires_at(maintenance_->expiry() + std::chrono::seconds(1));
    }
    maintenance_->async_wait(
        [weak = weak_from_this(), generation, timer = maintenance_](const std::error_code& error) {
            auto self = weak.lock();
            if (error || !self || generation != self->generation_ || self->maintenance_ != timer) {
                return;
            }
            self->performMaintenance();
            self->scheduleMaintenance(generation);
        });
}

// Silent ids are collected first so the map is not changed while it is being iterated. Example: at
// now = 20, a flow last heard at 14.9 is removed and one at 15.0 is kept.
void NetworkHostTransport::performMaintenance() {
    executor_.sync([this] {
        const double now = options_.clock();
        refusals_.flush(now);
        std::vector<std::int64_t> silent;
        for (const auto& [id, flow] : flows_) {
            if (flow.lastReceived < now - flowSilenceLimit) {
                silent.push_back(id);
            }
        }
        for (auto id : silent) {
            removeFlow(id);
        }
    });
}

void NetworkHostTransport::stop() {
    executor_.sync([this] { stopOnQueue(); });
}

// Bumps the generation first so any handler that runs later returns. Only pending channels are
// closed here: channels_ holds weak pointers, so channels the session already took stay open.
// Withdraw runs only if publish could have run, which needs both an advertisement and a TCP port.
void NetworkHostTransport::stopOnQueue() {
    generation_ += 1;
    if (maintenance_) {
        maintenance_->cancel();
        maintenance_.reset();
    }
    std::error_code ignored;
    if (tcpListener_) {
        tcpListener_->close(ignored);
        tcpListener_.reset();
    }
    if (udpListener_) {
        udpListener_->socket.close(ignored);
        udpListener_.reset();
    }
    for (auto& channel : pending_) {
        channel->close();
    }
    pending_.clear();
    channels_.clear();
    flows_.clear();
    flowByRemote_.clear();
    datagrams_.drain();
    const bool wasPublished = advertisement_.has_value() && ports_.tcp.has_value();
    ports_ = {};
    advertisement_.reset();
    if (advertiser_ && wasPublished) {
        advertiser_->withdraw();
    }
}

// Unset before the listener is ready and after stop.
std::optional<std::uint16_t> NetworkHostTransport::tcpPort() const {
    return executor_.sync([this] { return ports_.tcp; });
}

std::optional<std::uint16_t> NetworkHostTransport::udpPort() const {
    return executor_.sync([this] { return ports_.udp; });
}

// Ignored when not listening. While the TCP port is still unknown, it is stored and published once
// tcpListenerReady runs.
void NetworkHostTransport::updateAdvertisement(const Advertisement& advertisement) {
    executor_.sync([&] {
        if (!tcpListener_) {
            return;
        }
        advertisement_ = advertisement;
        publish();
    });
}

// Called at listen, when each port becomes known, and on updateAdvertisement; publishes nothing
// until all four pieces exist.
void NetworkHostTransport::publish() {
    if (!advertisement_ || !tcpListener_ || !ports_.tcp || !advertiser_) {
        return;
    }
    // Clients take the TCP port's number for datagrams unless the record says otherwise.
    advertiser_->publish(advertisement_->name, *ports_.tcp,
                         makeListenerTXTRecord(*advertisement_, ports_.tcp, ports_.udp));
}

// Until the UDP port is known, channels stay in pending_ and still count towards
// maxPendingChannels.
std::vector<std::shared_ptr<ReliableChannel>> NetworkHostTransport::acceptChannels() {
    return executor_.sync([this] {
        std::vector<std::shared_ptr<ReliableChannel>> accepted;
        // Until the datagram port is known the session could not grant a join.
        if (!ports_.udp) {
            return accepted;
        }
        accepted.assign(pending_.begin(), pending_.end());
        pending_.clear();
        return accepted;
    });
}

std::vector<ReceivedDatagram> NetworkHostTransport::receiveDatagrams() {
    return datagrams_.drain();
}

// Drops the datagram silently if its size is not allowed, the flow was removed, for example for
// silence, or no UDP socket is open.
void NetworkHostTransport::send(std::span<const std::uint8_t> datagram, DatagramFlow flow) {
    executor_.sync([&] {
        auto it = flows_.find(flow.id);
        if (!isDatagramSizeAllowed(datagram.size()) || it == flows_.end() || !udpListener_) {
            return;
        }
        std::error_code ignored;  // a datagram that cannot go out is simply lost
        udpListener_->socket.send_to(asio::buffer(datagram.data(), datagram.size()),
                                     it->second.remote, 0, ignored);
    });
}

// Returns false for a flow already evicted or removed for silence. An authenticated flow is safe
// from eviction in acceptFlow, but maintenance still removes it when silent.
bool NetworkHostTransport::authenticate(DatagramFlow flow) {
    return executor_.sync([&] {
        auto it = flows_.find(flow.id);
        if (it == flows_.end()) {
            return false;
        }
        it->second.authenticated = true;
        return true;
    });
}

void NetworkHostTransport::closeFlow(DatagramFlow flow) {
    executor_.sync([&] { removeFlow(flow.id); });
}

// A channel that said hello can no longer be closed by dropOldestSilentFrom to make room.
void NetworkHostTransport::channelSaidHello(const ReliableChannel& channel) {
    markChannel(channel, &AcceptedChannel::saidHello);
}

// An authenticated channel no longer counts towards its address's waiting limit.
void NetworkHostTransport::authenticateChannel(const ReliableChannel& channel) {
    markChannel(channel, &AcceptedChannel::authenticated);
}

// Matches channels by object identity and sets the flag on every match. A channel already pruned
// or dropped from channels_ is ignored.
void NetworkHostTransport::markChannel(const ReliableChannel& channel,
                                       bool AcceptedChannel::*mark) {
    executor_.sync([&] {
        for (auto& entry : channels_) {
            if (entry.channel.lock().get() == &channel) {
                entry.*mark = true;
            }
        }
    });
}

bool NetworkHostTransport::peerToPeer() const {
    return executor_.sync([this] { return peerToPeer_; });
}

std::size_t NetworkHostTransport::flowCount() const {
    return executor_.sync([this] { return flows_.size(); });
}

}  // namespace rf
