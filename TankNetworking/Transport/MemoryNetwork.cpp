/*
 * Implements the in-memory network and the channel, host and client transports built on it. Every
 * send becomes a closure that schedule queues with a due time on the virtual clock. deliver runs
 * the due closures in time-then-order sequence while still holding the network's recursive lock,
 * which is why those closures read and write channel, host and client fields directly. A client's
 * connect finds the host by name, the host's acceptConnection makes the server channel and a flow
 * id, and the two channels become peers through weak pointers. Host and client generation counters
 * let queued datagram closures notice a stop or close made after sending.
 */
#include "TankNetworking/Transport/MemoryNetwork.hpp"

#include <algorithm>
#include <utility>

#include "TankNetworking/Transport/TransportError.hpp"

namespace rf {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr const char* sendBufferExceeded = "reliable send buffer exceeded";
constexpr const char* networkBufferExceeded = "network delivery buffer exceeded";
constexpr const char* receiveBufferExceeded = "reliable receive buffer exceeded";

}  // namespace

// MARK: network

std::shared_ptr<MemoryNetwork> MemoryNetwork::make(std::uint64_t seed, Conditions conditions) {
    // The constructor is private, so make uses new instead of make_shared. The result must live in
    // a shared_ptr because makeHost and makeClient call shared_from_this.
    return std::shared_ptr<MemoryNetwork>(new MemoryNetwork(seed, conditions));
}

MemoryNetwork::MemoryNetwork(std::uint64_t seed, Conditions conditions)
    : rngState_(seed), currentConditions_(conditions) {}

MemoryNetwork::Conditions MemoryNetwork::conditions() const {
    Lock guard(lock_);
    return currentConditions_;
}

void MemoryNetwork::setConditions(Conditions conditions) {
    Lock guard(lock_);
    currentConditions_ = conditions;
}

double MemoryNetwork::currentTime() const {
    Lock guard(lock_);
    return currentTime_;
}

std::int64_t MemoryNetwork::droppedCount() const {
    Lock guard(lock_);
    return dropped_;
}

// SplitMix64, the 53 high bits scaled into [0, 1).
double MemoryNetwork::nextUniform() {
    rngState_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = rngState_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z = z ^ (z >> 31);
    // Keeping 53 bits and scaling by 2^-53 gives values from 0 up to 1 − 2^-53, so a loss of 1.0
    // drops every datagram.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

// Answers false only when the network-wide budget is full; a datagram lost at random still answers
// true. Each random draw (loss, then jitter, then reorder) happens only when its condition is
// above zero. Changing that order or the conditions therefore changes every later draw of a
// replay.
bool MemoryNetwork::schedule(Traffic traffic, std::int64_t bytes, std::function<void()> deliver) {
    Lock guard(lock_);
    const Conditions& c = currentConditions_;
    const bool datagram = traffic == Traffic::datagram;
    if (datagram && c.loss > 0) {
        if (nextUniform() < c.loss) {
            dropped_ += 1;
            return true;  // lost on the way: the sender cannot tell
        }
    }
    // The budget counts deliveries of either kind. For example, with 8,192 already pending, or
    // with pendingBytes_ at 33,554,000 and a 500-byte message, the send is refused. A refused
    // datagram counts as dropped, while a refused stream message is left to the caller, which
    // fails its link.
    if (pending_.size() >= maxPendingDeliveries || pendingBytes_ + bytes > maxPendingBytes) {
        if (datagram) {
            dropped_ += 1;
        }
        return false;
    }
    // Example: latency 0.05, jitter 0.02 and a draw of 0.5 give 0.06 seconds. A reorder adds 0.021
    // for 0.081, which is later than any unreordered delay drawn under the same conditions, since
    // those stay under 0.07.
    double delay = c.latency + (c.jitter > 0 ? c.jitter * nextUniform() : 0.0);
    if (datagram && c.reorder > 0) {
        if (nextUniform() < c.reorder) {
            delay += c.jitter + 0.001;
        }
    }
    // order_ breaks ties between equal due times, so deliveries due at the same moment run in the
    // order they were scheduled.
    order_ += 1;
    // Stream messages of all links share one first-in first-out line, so a message is never
    // due before whatever was scheduled just before it.
    if (!datagram && !pending_.empty()) {
        // deliver keeps pending_ in scheduling order when it filters it, so back() is the latest
        // delivery still waiting, of either traffic kind, and equal due times then fall back to
        // order_.
        delay = std::max(delay, pending_.back().time - currentTime_);
    }
    pendingBytes_ += bytes;
    pending_.push_back(Delivery{currentTime_ + delay, order_, bytes, std::move(deliver)});
    return true;
}

void MemoryNetwork::deliver(double until) {
    Lock guard(lock_);
    // The clock only moves forward. A call with an earlier time leaves currentTime_ alone but
    // still runs anything due at or before that earlier time.
    currentTime_ = std::max(currentTime_, until);
    std::vector<Delivery> due;
    std::vector<Delivery> later;
    later.reserve(pending_.size());
    for (auto& delivery : pending_) {
        if (delivery.time <= until) {
            // Bytes are released when a delivery leaves the queue, before its closure runs, so
            // closures that send again see the freed budget.
            pendingBytes_ -= delivery.bytes;
            due.push_back(std::move(delivery));
        } else {
            later.push_back(std::move(delivery));
        }
    }
    pending_ = std::move(later);
    std::sort(due.begin(), due.end(), [](const Delivery& a, const Delivery& b) {
        return a.time < b.time || (a.time == b.time && a.order < b.order);
    });
    // Closures run under the lock and may schedule more. Those land in the new pending_, not in
    // due, so even one due at once waits for the next deliver or advance call.
    for (auto& delivery : due) {
        delivery.deliver();
    }
}

// Relative to the current time: at 1.0, advance(0.25) runs everything due up to 1.25.
void MemoryNetwork::advance(double by) {
    Lock guard(lock_);
    deliver(currentTime_ + by);
}

std::shared_ptr<HostTransport> MemoryNetwork::makeHost() {
    // Each transport holds the network by shared_ptr, so the network outlives every host and
    // client made from it.
    return std::make_shared<MemoryHostTransport>(shared_from_this());
}

std::shared_ptr<ClientTransport> MemoryNetwork::makeClient(const SessionEndpoint& endpoint) {
    return std::make_shared<MemoryClientTransport>(shared_from_this(), endpoint);
}

bool MemoryNetwork::registerHost(const std::string& name,
                                 const std::shared_ptr<MemoryHostTransport>& host) {
    Lock guard(lock_);
    auto it = hosts_.find(name);
    // A registration whose host has expired counts as free, so the name can be claimed again.
    if (it != hosts_.end() && !it->second.host.expired()) {
        return false;
    }
    hosts_[name] = HostRegistration{host.get(), host};
    return true;
}

void MemoryNetwork::unregisterHost(const std::string& name, const MemoryHostTransport* owner) {
    Lock guard(lock_);
    auto it = hosts_.find(name);
    // Matching the raw owner pointer lets the destructor unregister, when its weak pointer has
    // already expired. It also keeps a host from removing a registration another host has since
    // taken under the same name.
    if (it != hosts_.end() && it->second.owner == owner) {
        hosts_.erase(it);
    }
}

std::shared_ptr<MemoryHostTransport> MemoryNetwork::lookUpHost(const std::string& name) {
    Lock guard(lock_);
    auto it = hosts_.find(name);
    return it == hosts_.end() ? nullptr : it->second.host.lock();
}

// MARK: channel

MemoryReliableChannel::MemoryReliableChannel(std::shared_ptr<MemoryNetwork> network)
    : network_(std::move(network)), inbox_(byteCountOf, TransportLimits::streamInboxBytes) {}

// Closing from the destructor still queues a close notice for the peer, unless the channel had
// already closed or failed.
MemoryReliableChannel::~MemoryReliableChannel() {
    Lock guard(network_->lock_);
    closeLocked();
}

LinkState MemoryReliableChannel::linkState() const {
    Lock guard(network_->lock_);
    return linkState_;
}

void MemoryReliableChannel::send(std::span<const std::uint8_t> message) {
    Lock guard(network_->lock_);
    auto peer = peer_.lock();
    // Sends on a closed or failed channel, or on one whose peer is gone, are dropped without
    // error.
    if (!linkState_.isReady() || !peer) {
        return;
    }
    const std::size_t length = message.size();
    // Over the send budget the channel fails, and fail closes a ready peer, so both ends leave the
    // ready state instead of a message vanishing unnoticed.
    if (!sent_.reserve(length)) {
        fail(sendBufferExceeded);
        return;
    }
    // The closure holds only weak pointers, so queued messages keep neither channel alive. length
    // is captured apart from bytes because bytes is moved into the inbox. The sender's budget
    // returns when the message leaves the network, whether or not the receiver still exists.
    auto delivered = [sender = weak_from_this(), receiver = peer_,
                      bytes = Bytes(message.begin(), message.end()), length]() mutable {
        if (auto s = sender.lock()) {
            s->sent_.release(length);
        }
        auto r = receiver.lock();
        // A full receive inbox fails the receiver, and through fail closes the sending end.
        if (r && r->linkState_.isReady() && !r->inbox_.push(std::move(bytes))) {
            r->fail(receiveBufferExceeded);
        }
    };
    if (!network_->schedule(MemoryNetwork::Traffic::stream, static_cast<std::int64_t>(length),
                            std::move(delivered))) {
        // A refused message will never leave, so its reservation is returned before the link
        // fails.
        sent_.release(length);
        fail(networkBufferExceeded);
    }
}

// Drains under the inbox's own lock only, without taking the network lock.
std::vector<Bytes> MemoryReliableChannel::receive() { return inbox_.drain(); }

void MemoryReliableChannel::close() {
    Lock guard(network_->lock_);
    closeLocked();
}

// Callers must hold the network lock. The peer is closed, not failed, and only if still ready, so
// a peer that already failed keeps its own reason.
void MemoryReliableChannel::fail(std::string reason) {
    linkState_ = LinkState::failed(std::move(reason));
    if (auto peer = peer_.lock(); peer && peer->linkState_.isReady()) {
        peer->linkState_ = LinkState::closed();
    }
}

void MemoryReliableChannel::closeLocked() {
    // Only the first change away from ready sends a notice, so repeated close calls, and the
    // destructor after close, do nothing.
    if (!linkState_.isReady()) {
        return;
    }
    linkState_ = LinkState::closed();
    auto peer = peer_.lock();
    if (!peer) {
        return;
    }
    // The notice travels as an empty stream message, so it arrives after the data sent
    // before it.
    auto notice = [receiver = peer_] {
        if (auto r = receiver.lock(); r && r->linkState_.isReady()) {
            r->linkState_ = LinkState::closed();
        }
    };
    // If the network refuses the notice, the peer is closed at once so it cannot stay ready
    // forever.
    if (!network_->schedule(MemoryNetwork::Traffic::stream, 0, std::move(notice)) &&
        peer->linkState_.isReady()) {
        peer->linkState_ = LinkState::closed();
    }
}

// MARK: host

MemoryHostTransport::MemoryHostTransport(std::shared_ptr<MemoryNetwork> network)
    : network_(std::move(network)),
      datagrams_(datagramByteCount, Inbox<ReceivedDatagram>::defaultMaxBytes) {}

// Destruction stops the host like stop, removing its name registration.
MemoryHostTransport::~MemoryHostTransport() {
    Lock guard(network_->lock_);
    stopLocked();
}

// The port argument is unused here.
void MemoryHostTransport::listen(std::optional<std::uint16_t>,
                                 std::optional<Advertisement> advertisement) {
    Lock guard(network_->lock_);
    if (listening_) {
        throw TransportError::unavailable("already listening");
    }
    const std::string name = configuredName_ ? *configuredName_
                             : advertisement ? advertisement->name
                                             : std::string("host");
    if (!network_->registerHost(name, shared_from_this())) {
        throw TransportError::unavailable("name in use");
    }
    // The new generation makes datagrams queued for clients under an earlier listen be dropped on
    // arrival.
    generation_ += 1;
    listening_ = name;
    currentAdvertisement_ = std::move(advertisement);
}

void MemoryHostTransport::stop() {
    Lock guard(network_->lock_);
    stopLocked();
}

void MemoryHostTransport::stopLocked() {
    // Bumping the generation here too drops every datagram this host queued before the stop.
    generation_ += 1;
    if (listening_) {
        network_->unregisterHost(*listening_, this);
        listening_.reset();
    }
    // Unaccepted channels learn of the close after the network's latency; channels already
    // handed out belong to their owner.
    for (auto& channel : pending_) {
        channel->closeLocked();
    }
    pending_.clear();
    channels_.clear();
    // Clearing flows_ makes authenticate answer false and drops client datagrams still in flight;
    // the drain below discards any the session had not yet taken.
    flows_.clear();
    datagrams_.drain();
    currentAdvertisement_.reset();
}

std::optional<std::uint16_t> MemoryHostTransport::tcpPort() const {
    Lock guard(network_->lock_);
    // Reports port 1 while listening and nothing otherwise; udpPort answers the same.
    return listening_ ? std::optional<std::uint16_t>(1) : std::nullopt;
}

std::optional<std::uint16_t> MemoryHostTransport::udpPort() const { return tcpPort(); }

void MemoryHostTransport::updateAdvertisement(const Advertisement& advertisement) {
    Lock guard(network_->lock_);
    // Ignored when not listening, so this call cannot set an advertisement before listen.
    if (listening_) {
        currentAdvertisement_ = advertisement;
    }
}

std::vector<std::shared_ptr<ReliableChannel>> MemoryHostTransport::acceptChannels() {
    Lock guard(network_->lock_);
    // The host gives up its strong references here; afterwards channels_ holds only weak ones,
    // used to count open channels against the limit.
    std::vector<std::shared_ptr<ReliableChannel>> accepted(pending_.begin(), pending_.end());
    pending_.clear();
    return accepted;
}

std::vector<ReceivedDatagram> MemoryHostTransport::receiveDatagrams() { return datagrams_.drain(); }

void MemoryHostTransport::send(std::span<const std::uint8_t> datagram, DatagramFlow flow) {
    Lock guard(network_->lock_);
    // Oversized datagrams, unknown flows and flows whose client has gone are dropped without
    // error.
    if (!isDatagramSizeAllowed(datagram.size())) {
        return;
    }
    auto it = flows_.find(flow.id);
    if (it == flows_.end()) {
        return;
    }
    std::weak_ptr<MemoryClientTransport> client = it->second;
    if (client.expired()) {
        return;
    }
    // On arrival the closure rechecks everything: the same host generation, the flow still mapping
    // to this same client, and a ready client with its datagram channel opened. A full client
    // inbox drops the datagram silently.
    auto delivered = [host = weak_from_this(), generation = generation_, id = flow.id, client,
                      bytes = Bytes(datagram.begin(), datagram.end())]() mutable {
        auto h = host.lock();
        if (!h || h->generation_ != generation) {
            return;  // stopped or listening anew since it was sent
        }
        auto c = client.lock();
        auto it = h->flows_.find(id);
        if (!c || it == h->flows_.end() || it->second.lock() != c) {
            return;
        }
        if (!c->effectiveStateLocked().isReady() || !c->channelOpen_ ||
            !isDatagramSizeAllowed(bytes.size())) {
            return;
        }
        c->datagramInbox_.push(std::move(bytes));
    };
    // The result is ignored: a refused datagram is already counted as dropped.
    network_->schedule(MemoryNetwork::Traffic::datagram, static_cast<std::int64_t>(datagram.size()),
                       std::move(delivered));
}

bool MemoryHostTransport::authenticate(DatagramFlow flow) {
    Lock guard(network_->lock_);
    if (!listening_) {
        return false;
    }
    auto it = flows_.find(flow.id);
    // A flow is valid only while listening and while its client object still exists.
    return it != flows_.end() && !it->second.expired();
}

void MemoryHostTransport::closeFlow(DatagramFlow flow) {
    Lock guard(network_->lock_);
    // Erasing the id makes later datagrams in either direction on it be dropped on arrival.
    flows_.erase(flow.id);
}

// In-memory clients have no source address, so there is no per-address bound to tell how far
// a channel has come.
void MemoryHostTransport::channelSaidHello(const ReliableChannel&) {}
void MemoryHostTransport::authenticateChannel(const ReliableChannel&) {}

std::optional<std::string> MemoryHostTransport::configuredName() const {
    Lock guard(network_->lock_);
    return configuredName_;
}

void MemoryHostTransport::setConfiguredName(std::optional<std::string> name) {
    Lock guard(network_->lock_);
    configuredName_ = std::move(name);
}

std::optional<Advertisement> MemoryHostTransport::currentAdvertisement() const {
    Lock guard(network_->lock_);
    return currentAdvertisement_;
}

std::optional<MemoryHostTransport::Connection> MemoryHostTransport::acceptConnection(
    const std::weak_ptr<MemoryClientTransport>& client) {
    // The caller holds the network lock. Closed, failed or released channels are pruned first so
    // they free their slots. After that, 64 live channels, or 32 not yet accepted, turn the next
    // client away.
    std::erase_if(channels_, [](const std::weak_ptr<MemoryReliableChannel>& weak) {
        auto channel = weak.lock();
        return !channel || !channel->linkState_.isReady();
    });
    if (!listening_ || channels_.size() >= MemoryNetwork::maxOpenChannels ||
        pending_.size() >= MemoryNetwork::maxUnacceptedChannels) {
        return std::nullopt;
    }
    std::erase_if(flows_, [](const auto& entry) { return entry.second.expired(); });
    // Flow ids count up from 1 per host and are not reused, even across stop and listen, since
    // nextFlow_ is never reset.
    const std::int64_t id = nextFlow_++;
    flows_[id] = client;
    auto channel = std::make_shared<MemoryReliableChannel>(network_);
    channels_.push_back(channel);
    // pending_ keeps the server channel alive until acceptChannels hands it over.
    pending_.push_back(channel);
    return Connection{channel, id};
}

// MARK: client

MemoryClientTransport::MemoryClientTransport(std::shared_ptr<MemoryNetwork> network,
                                             SessionEndpoint endpoint)
    : network_(std::move(network)),
      endpoint_(std::move(endpoint)),
      datagramInbox_(byteCountOf, Inbox<Bytes>::defaultMaxBytes) {}

// Destruction closes like close, so the peer gets a close notice and the host forgets the flow.
MemoryClientTransport::~MemoryClientTransport() {
    Lock guard(network_->lock_);
    closeLocked();
}

LinkState MemoryClientTransport::effectiveStateLocked() const {
    // Once a channel exists its state is the client's state; linkState_ only matters until connect
    // succeeds.
    return channel_ ? channel_->linkState_ : linkState_;
}

LinkState MemoryClientTransport::linkState() const {
    Lock guard(network_->lock_);
    return effectiveStateLocked();
}

void MemoryClientTransport::connect() {
    Lock guard(network_->lock_);
    // connect works once, from the connecting state; after a failure, a success or a close it does
    // nothing.
    if (channel_ || !linkState_.isConnecting()) {
        return;
    }
    // An endpoint of any other kind finds no host and fails the same way as an unknown name.
    const auto* memory = std::get_if<SessionEndpoint::Memory>(&endpoint_.value);
    auto host = memory ? network_->lookUpHost(memory->name) : nullptr;
    if (!host) {
        linkState_ = LinkState::failed("no such host");
        return;
    }
    auto connection = host->acceptConnection(weak_from_this());
    if (!connection) {
        linkState_ = LinkState::failed("host connection limit exceeded");
        return;
    }
    auto channel = std::make_shared<MemoryReliableChannel>(network_);
    // Each channel holds its peer only weakly. The client owns its channel through channel_, and
    // the server channel is owned by the host until accepted, then by whoever accepted it.
    channel->peer_ = connection->channel;
    connection->channel->peer_ = channel;
    channel_ = std::move(channel);
    host_ = host;
    flow_ = DatagramFlow{connection->flow};
}

void MemoryClientTransport::send(std::span<const std::uint8_t> message) {
    Lock guard(network_->lock_);
    if (channel_) {
        channel_->send(message);
    }
}

std::vector<Bytes> MemoryClientTransport::receive() {
    std::shared_ptr<MemoryReliableChannel> channel;
    {
        Lock guard(network_->lock_);
        // Only the pointer is copied under the network lock; draining uses the inbox's lock.
        channel = channel_;
    }
    return channel ? channel->receive() : std::vector<Bytes>{};
}

// The port is unused. Until this is called while ready, datagrams in both directions are dropped.
void MemoryClientTransport::openDatagramChannel(std::uint16_t) {
    Lock guard(network_->lock_);
    if (effectiveStateLocked().isReady()) {
        channelOpen_ = true;
    }
}

void MemoryClientTransport::sendDatagram(std::span<const std::uint8_t> datagram) {
    Lock guard(network_->lock_);
    auto host = host_.lock();
    // Any failed check drops the datagram silently.
    if (!isDatagramSizeAllowed(datagram.size()) || !effectiveStateLocked().isReady() ||
        !channelOpen_ || !host || !flow_) {
        return;
    }
    // On arrival the datagram needs the same client generation, an open and ready channel, a
    // listening host and a flow still mapped to a live client.
    auto delivered = [client = weak_from_this(), host = host_, generation = generation_,
                      id = flow_->id, bytes = Bytes(datagram.begin(), datagram.end())]() mutable {
        auto c = client.lock();
        if (!c || c->generation_ != generation || !c->channelOpen_ ||
            !c->effectiveStateLocked().isReady()) {
            return;  // closed since it was sent
        }
        auto h = host.lock();
        if (!h || !h->listening_) {
            return;
        }
        auto it = h->flows_.find(id);
        if (it == h->flows_.end() || it->second.expired()) {
            return;
        }
        h->datagrams_.push(ReceivedDatagram{DatagramFlow{id}, std::move(bytes)});
    };
    network_->schedule(MemoryNetwork::Traffic::datagram, static_cast<std::int64_t>(datagram.size()),
                       std::move(delivered));
}

std::vector<Bytes> MemoryClientTransport::receiveDatagrams() { return datagramInbox_.drain(); }

void MemoryClientTransport::close() {
    Lock guard(network_->lock_);
    closeLocked();
}

void MemoryClientTransport::closeLocked() {
    // Bumping the generation drops datagrams this client still has in flight.
    generation_ += 1;
    if (channel_) {
        channel_->closeLocked();
    }
    if (auto host = host_.lock(); host && flow_) {
        // Erasing the flow makes host sends and authenticate on it fail.
        host->flows_.erase(flow_->id);
    }
    host_.reset();
    flow_.reset();
    channelOpen_ = false;
    datagramInbox_.drain();
    // channel_ stays set, so the effective state remains the channel's closed or failed state, and
    // connect cannot run again.
    linkState_ = LinkState::closed();
}

}  // namespace rf
