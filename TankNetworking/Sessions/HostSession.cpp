/*
 * Runs the host side of a networked game. It accepts stream connections, walks each client from
 * handshake through pending and joined to closing, turns command datagrams into per-tick tank
 * commands, and sends snapshot datagrams. update drives one pass in a fixed order: accept
 * channels, read stream messages, read datagrams, then apply time-outs. The owner calls commands
 * each tick and sendSnapshots after the world steps. The roster and advertisement are rebuilt
 * whenever a joined player arrives or goes. Events go out through raise, and since the owner may
 * stop or release the session inside them, the code checks a lifetime watch after each call that
 * can raise.
 */
#include "TankNetworking/Sessions/HostSession.hpp"

#include <algorithm>
#include <set>

#include "Logging/Log.hpp"
#include "TankNetworking/Sessions/ChangingState.hpp"
#include "TankNetworking/Sessions/Lent.hpp"
#include "TankNetworking/Sessions/SecureRandom.hpp"
#include "TankNetworking/Transport/TransportError.hpp"
#include "TankNetworking/Wire/ByteReader.hpp"
#include "TankNetworking/Wire/GamePackets.hpp"
#include "TankNetworking/Wire/WireCodec.hpp"
#include "TankNetworking/Wire/WireError.hpp"
#include "TankSimulation/Text/PlayerName.hpp"

namespace rf {

// One accepted stream connection. Compared by identity: removing a client removes that
// record and no other.
struct HostSession::Client {
    // Just connected; only a Hello moves it on, within helloLimit of connecting.
    struct Handshaking {};
    // Said hello and waits for the owner's accept or decline; pendingJoinRequests lists these
    // requests.
    struct Pending {
        JoinRequest request;
    };
    // Admitted; its player is part of the roster and its commands drive that tank.
    struct Joined {
        Player player;
    };
    // Set by remove to now plus closingGrace; applyTimeouts discards the client once the deadline
    // passes, so messages sent just before can still go out.
    struct Closing {
        double deadline = 0.0;
    };
    using State = std::variant<Pending, Joined, Closing, Handshaking>;

    // All timers start at connection time, so every silence limit counts from it until something
    // is heard.
    Client(std::shared_ptr<ReliableChannel> channel, std::uint32_t token, double now)
        : channel(std::move(channel)),
          token(token),
          connectedAt(now),
          lastReliableHeard(now),
          lastGameplayHeard(now) {}

    bool isHandshaking() const { return std::holds_alternative<Handshaking>(state); }
    bool isClosing() const { return std::holds_alternative<Closing>(state); }
    const Pending* pending() const { return std::get_if<Pending>(&state); }
    const Joined* joined() const { return std::get_if<Joined>(&state); }
    // Joined with a datagram path: the clients that get snapshots.
    bool isBoundAndJoined() const { return joined() != nullptr && flow.has_value(); }

    const std::shared_ptr<ReliableChannel> channel;
    // Nonzero and unique among listed clients; command datagrams name their client by it.
    const std::uint32_t token;
    const double connectedAt;
    State state = Handshaking{};
    std::string name;
    // The datagram path, set by the first accepted newer datagram; remove closes and clears it.
    std::optional<DatagramFlow> flow;
    // Newest accepted datagram sequence, which decides whether a datagram may move the path.
    std::optional<std::uint16_t> newestGameplaySequence;
    AckTracker acks;
    CommandBuffer commands;
    // Refreshed only by handled stream messages.
    double lastReliableHeard;
    // Refreshed by every accepted command datagram, and reset on admission.
    double lastGameplayHeard;
    // Set only when a stored command counts as fresh input; drives the command hold in
    // applyTimeouts.
    std::optional<double> lastCommandHeard;
};

// Holds the clients of one pass, so removals during the pass change neither which clients
// it visits nor whether the visit is safe.
class HostSession::VisitList final {
public:
    // Fills the session's spare vector with the current clients. The shared pointers copied in
    // keep each visited client alive even after discard erases it from clients_.
    explicit VisitList(HostSession& session)
        : clients_(session.spareVisitList_, session.lifetime_.watch()) {
        clients_->assign(session.clients_.begin(), session.clients_.end());
    }
    // Lets go of the clients before the storage goes back.
    ~VisitList() { clients_->clear(); }
    VisitList(const VisitList&) = delete;
    VisitList& operator=(const VisitList&) = delete;

    std::vector<ClientPtr>::const_iterator begin() const { return clients_->begin(); }
    std::vector<ClientPtr>::const_iterator end() const { return clients_->end(); }

private:
    Lent<std::vector<ClientPtr>> clients_;
};

namespace {

// Both the configured player count and the roster are capped by the number of tanks the wire
// protocol carries.
constexpr std::int64_t hostPlayerLimit = WireProtocol::maxTanks;

// These reasons are chosen by the session itself. Those sent in Refused, JoinDeclined or Kick
// messages reach the peer; the others only reach the log and PlayerLeft events.
const std::string reasonDisconnected = "disconnected";
const std::string reasonNoHello = "no hello";
const std::string reasonTimedOut = "timed out";
const std::string reasonGameplayTimedOut = "gameplay timed out";
const std::string reasonLeft = "left";
const std::string reasonKicked = "kicked";
const std::string reasonGameFull = "The game is full";
const std::string hostReasonDifferentVersion = "Different game version";
const std::string reasonBadMessage = "Bad message";
const std::string reasonUnassignable = "Unable to assign the player";
const std::string hostReasonLostGameplay = "Lost gameplay connection to the host";

}  // namespace

// The host name is cleaned like player names, and goes out in that form in JoinPending, grants and
// advertisements.
HostSession::Configuration::Configuration(std::string_view hostName,
                                          std::optional<std::uint16_t> port, bool advertise,
                                          std::uint32_t sessionID)
    : hostName(PlayerName::cleaned(hostName)),
      port(port),
      advertise(advertise),
      sessionID(sessionID) {}

// Tokens come from this source, which defaults to SecureRandom::uint32 when none is given.
HostSession::HostSession(Configuration configuration, std::shared_ptr<HostTransport> transport,
                         std::shared_ptr<SessionScheduler> scheduler, RandomSource random)
    : configuration_(std::move(configuration)),
      transport_(std::move(transport)),
      scheduler_(std::move(scheduler)),
      random_(random ? std::move(random) : RandomSource(SecureRandom::uint32)) {}

// Ends the lifetime, so watches still held by a pass on the stack report the session as gone.
HostSession::~HostSession() { lifetime_.end(); }

// --- Lifecycle -------------------------------------------------------------------------

void HostSession::start() {
    // maxPlayers must lie in 1 through hostPlayerLimit; otherwise start throws before anything
    // listens.
    if (configuration_.maxPlayers < 1 || configuration_.maxPlayers > hostPlayerLimit ||
        static_cast<std::int64_t>(roster_.players.size()) > hostPlayerLimit) {
        throw TransportError::unavailable("Player count exceeds the supported snapshot capacity");
    }
    std::optional<Advertisement> published;
    if (configuration_.advertise) {
        // listen gets no advertisement unless advertising is configured.
        published = advertisement();
    }
    transport_->listen(configuration_.port, published);
    isRunning_ = true;
    Log::network().info("Hosting session {}, advertise {}", configuration_.sessionID,
                        configuration_.advertise ? 1 : 0);
}

void HostSession::stop(std::string_view reason) {
    if (!isRunning_) {
        return;
    }
    // Encoded once and sent to every client, whatever its state.
    const Bytes ended =
        WireCodec::encode(SessionMessage{SessionMessage::SessionEnded{std::string(reason)}});
    std::vector<std::shared_ptr<ReliableChannel>> channels;
    channels.reserve(clients_.size());
    for (const auto& client : clients_) {
        client->channel->send(ended);
        channels.push_back(client->channel);
    }
    // The task owns the channels, not the session: it still runs after the session is gone.
    scheduler_->schedule(closeAfterStop, [channels = std::move(channels)] {
        for (const auto& channel : channels) {
            channel->close();
        }
    });
    // The clients are dropped without remove, so no PlayerLeft or JoinWithdrawn events are raised
    // on stop.
    clients_.clear();
    transport_->stop();
    isRunning_ = false;
    Log::network().info("Hosting stopped");
}

void HostSession::update(double now) {
    if (!isRunning_) {
        return;
    }
    // Taken before anything can raise, so the pass can tell whether an event handler released the
    // session.
    const auto alive = lifetime_.watch();
    lastUpdateTime_ = now;

    // Each accepted channel starts handshaking with a fresh token and its timers at now.
    for (auto& channel : transport_->acceptChannels()) {
        const std::uint32_t token = makeToken();
        clients_.push_back(std::make_shared<Client>(std::move(channel), token, now));
        Log::network().info("Connection received");
    }

    {
        // Scoped, so the time-outs' pass below reuses the same storage.
        const VisitList visiting(*this);
        for (const auto& client : visiting) {
            for (const auto& message : client->channel->receive()) {
                handleMessage(message, client, now);
                // A message can raise events whose handler stops or releases the session; nothing
                // more of it may then be touched, so datagrams and time-outs wait for the next
                // update.
                if (!alive || !isRunning_) {
                    return;
                }
            }
        }
    }

    // handleDatagram raises no events, so no lifetime check is needed between datagrams.
    for (const auto& datagram : transport_->receiveDatagrams()) {
        handleDatagram(datagram, now);
    }

    applyTimeouts(now);
}

void HostSession::applyTimeouts(double now) {
    const auto alive = lifetime_.watch();
    // Removal raises events; the owner may stop or release the session from inside them.
    const auto removeAndDiscard = [&](const ClientPtr& client, const std::string& reason) {
        remove(client, reason, now);
        if (!alive || !isRunning_) {
            return false;
        }
        discard(client);
        return true;
    };
    const VisitList visiting(*this);
    for (const auto& client : visiting) {
        // A client erased since the list was copied, for example by an event handler earlier in
        // this pass, is skipped.
        if (!isListed(client)) {
            continue;
        }
        bool carryOn = true;
        // A dead link is checked first in every state; a closing client is discarded at once,
        // because remove returns early for it.
        if (client->channel->linkState().isTerminal()) {
            carryOn = removeAndDiscard(client, reasonDisconnected);
        } else if (client->isHandshaking()) {
            if (now - client->connectedAt > helloLimit) {
                carryOn = removeAndDiscard(client, reasonNoHello);
            }
        } else if (client->pending() != nullptr) {
            // A pending client only has its stream, so only stream silence counts.
            if (now - client->lastReliableHeard > streamSilenceLimit) {
                carryOn = removeAndDiscard(client, reasonTimedOut);
            }
        } else if (client->joined() != nullptr) {
            // While its command datagrams keep coming, a player's stream is only held up: a
            // poor link can keep a lost ping back for longer than the silence limit before the
            // stream delivers it. A player goes once both channels are silent, as a gone one is.
            const double lastHeard = std::max(client->lastReliableHeard, client->lastGameplayHeard);
            // Example: stream last heard at 10 and gameplay at 30 means silence is measured from
            // 30.
            if (now - lastHeard > streamSilenceLimit) {
                carryOn = removeAndDiscard(client, reasonTimedOut);
            } else if (now - client->lastGameplayHeard > gameplaySilenceLimit) {
                // Kept until its deadline, so the kick that says why reaches the peer.
                send(client, SessionMessage{SessionMessage::Kick{hostReasonLostGameplay}});
                // The client is not discarded here; it stays closing until its deadline.
                remove(client, reasonGameplayTimedOut, now);
                carryOn = alive && isRunning_;
            } else if (client->lastCommandHeard &&
                       now - *client->lastCommandHeard > commandHoldLimit) {
                // Repeats on every pass until a counted command arrives, keeping the tank idle.
                client->commands.hold();
            }
        } else if (const auto* closing = std::get_if<Client::Closing>(&client->state)) {
            if (closing->deadline <= now) {
                // The channel closes only now, after the grace that let the last message go out.
                discard(client);
            }
        }
        if (!carryOn) {
            return;
        }
    }
}

std::uint32_t HostSession::makeToken() {
    for (;;) {
        // Retries until no listed client, closing ones included, holds the token.
        const std::uint32_t token = SecureRandom::nonZeroUInt32(random_);
        const bool taken =
            std::any_of(clients_.begin(), clients_.end(),
                        [token](const ClientPtr& client) { return client->token == token; });
        if (!taken) {
            return token;
        }
    }
}

void HostSession::remove(const ClientPtr& client, const std::string& reason, double now) {
    // Removing twice does nothing, so a client raises its leave events once.
    if (client->isClosing()) {
        return;
    }
    const Client::State previous = client->state;
    // The state must change before rebuildRoster, which collects only Joined clients, or the
    // leaving player would stay in the roster.
    client->state = Client::Closing{now + closingGrace};
    // The reasons are the session's own texts or the host's, never anything the peer sent.
    Log::network().info("Connection dropped: {}", reason);
    if (client->flow) {
        transport_->closeFlow(*client->flow);
        client->flow.reset();
    }
    // Only a joined player changes the roster and advertisement; a pending one raises
    // JoinWithdrawn, and a handshaking one raises nothing.
    if (const auto* joined = std::get_if<Client::Joined>(&previous)) {
        rebuildRoster();
        sendRosterToJoinedClients();
        updateAdvertisement();
        Log::network().info("Player left: tank {}", joined->player.id.rawValue);
        raise(PlayerLeft{joined->player, reason});
    } else if (const auto* pending = std::get_if<Client::Pending>(&previous)) {
        raise(JoinWithdrawn{pending->request.id});
    }
}

void HostSession::discard(const ClientPtr& client) {
    // Raises no events; callers that must report the client call remove first.
    client->channel->close();
    std::erase(clients_, client);
}

bool HostSession::raise(const Event& event) {
    if (!onEvent) {
        return true;
    }
    // The owner may replace onEvent or release the session from inside the call, so the
    // callback runs from a copy and the caller learns whether the session survived.
    const auto alive = lifetime_.watch();
    const auto callback = onEvent;
    callback(event);
    return static_cast<bool>(alive);
}

bool HostSession::isListed(const ClientPtr& client) const {
    return std::find(clients_.begin(), clients_.end(), client) != clients_.end();
}

// --- Queries ---------------------------------------------------------------------------

bool HostSession::hasJoinedClients() const {
    // Counts joined clients whether or not they have a datagram path yet.
    return std::any_of(clients_.begin(), clients_.end(),
                       [](const ClientPtr& client) { return client->joined() != nullptr; });
}

// Taken from the roster, so local players are left out.
std::vector<Player> HostSession::remotePlayers() const {
    std::vector<Player> players;
    for (const auto& player : roster_.players) {
        if (player.kind == Player::Kind::remote) {
            players.push_back(player);
        }
    }
    return players;
}

std::vector<HostSession::JoinRequest> HostSession::pendingJoinRequests() const {
    std::vector<JoinRequest> requests;
    for (const auto& client : clients_) {
        if (const auto* pending = client->pending()) {
            requests.push_back(pending->request);
        }
    }
    return requests;
}

HostSession::ClientPtr HostSession::pendingClient(std::int64_t requestID) const {
    // Only pending clients match, so a second accept or decline for a settled request finds
    // nothing and does nothing.
    for (const auto& client : clients_) {
        if (const auto* pending = client->pending();
            pending != nullptr && pending->request.id == requestID) {
            return client;
        }
    }
    return nullptr;
}

// --- Session messages, admission and roster -------------------------------------------

void HostSession::send(const ClientPtr& client, const SessionMessage& message) {
    const Bytes bytes = WireCodec::encode(message);
    // A message that cannot be encoded is not sent: an empty frame would reach the peer as
    // a broken message and cost it the session.
    if (!bytes.empty()) {
        client->channel->send(bytes);
    }
}

void HostSession::handleMessage(std::span<const std::uint8_t> bytes, const ClientPtr& client,
                                double now) {
    // A closing client's messages are ignored entirely and do not refresh its timers.
    if (client->isClosing()) {
        return;
    }
    std::optional<SessionMessage> message;
    try {
        message = WireCodec::decodeSessionMessage(bytes);
    } catch (const WireError& error) {
        if (const auto* version = std::get_if<WireError::UnsupportedVersion>(&error.value())) {
            Log::network().notice("Refusing peer with protocol {}", version->version);
            send(client, SessionMessage{SessionMessage::Refused{hostReasonDifferentVersion}});
            // The client is removed but kept until its deadline, so the refusal can reach the
            // peer.
            remove(client, hostReasonDifferentVersion, now);
        } else {
            Log::network().notice("Bad session message: {}", safeLogDescription(error));
            send(client, SessionMessage{SessionMessage::Refused{reasonBadMessage}});
            remove(client, reasonBadMessage, now);
        }
        return;
    }

    const auto* hello = std::get_if<SessionMessage::Hello>(&message->payload);
    // Only Ping, Pong, Leave and a first Hello count; anything else, a second Hello included, is
    // ignored and refreshes nothing.
    const bool handled = std::holds_alternative<SessionMessage::Ping>(message->payload) ||
                         std::holds_alternative<SessionMessage::Pong>(message->payload) ||
                         std::holds_alternative<SessionMessage::Leave>(message->payload) ||
                         (hello != nullptr && client->isHandshaking());
    if (!handled) {
        return;
    }
    client->lastReliableHeard = now;

    if (hello != nullptr) {
        handleHello(hello->playerName, client);
    } else if (const auto* ping = std::get_if<SessionMessage::Ping>(&message->payload)) {
        send(client, SessionMessage{SessionMessage::Pong{ping->value}});
    } else if (std::holds_alternative<SessionMessage::Leave>(message->payload)) {
        const auto alive = lifetime_.watch();
        // A leaving peer needs no grace, so the client is discarded right after its events, unless
        // they ended the session.
        remove(client, reasonLeft, lastUpdateTime_);
        if (!alive || !isRunning_) {
            return;
        }
        discard(client);
    }
}

void HostSession::handleHello(const std::string& playerName, const ClientPtr& client) {
    client->name = PlayerName::cleaned(playerName);
    // Counts humans already in the roster, so pending requests do not hold places; accept checks
    // the count again.
    if (roster_.humanPlayerCount() >= configuration_.maxPlayers) {
        send(client, SessionMessage{SessionMessage::Refused{reasonGameFull}});
        remove(client, reasonGameFull, lastUpdateTime_);
        return;
    }
    const JoinRequest request{nextRequestID_++, client->name};
    client->state = Client::Pending{request};
    // A joiner waiting for the host's decision keeps its place, whatever else its address
    // opens meanwhile.
    transport_->channelSaidHello(*client->channel);
    send(client, SessionMessage{SessionMessage::JoinPending{configuration_.hostName}});
    Log::network().info("Join request {}", request.id);
    raise(JoinRequested{request});
}

bool HostSession::accept(std::int64_t requestID, TankID tankID, std::int64_t team,
                         const World& world, std::optional<std::vector<Player>> localPlayers) {
    const ClientPtr client = pendingClient(requestID);
    if (!client) {
        return false;
    }
    // The given local players replace the stored ones only if the accept succeeds.
    std::vector<Player> locals = localPlayers ? std::move(*localPlayers) : localPlayers_;
    const Player newPlayer{tankID, client->name, team, Player::Kind::remote};

    std::vector<Player> players = locals;
    for (const auto& other : clients_) {
        if (const auto* joined = other->joined()) {
            players.push_back(joined->player);
        }
    }
    players.push_back(newPlayer);
    Roster candidate(std::move(players));

    // Any failure declines the request, which sends JoinDeclined and raises JoinWithdrawn through
    // remove.
    if (candidate.humanPlayerCount() > configuration_.maxPlayers ||
        static_cast<std::int64_t>(candidate.players.size()) > hostPlayerLimit ||
        static_cast<std::int64_t>(world.tanks.size()) > hostPlayerLimit) {
        decline(requestID, reasonGameFull);
        return false;
    }

    // Every player needs an existing tank of its team, no tank may have two players, and every
    // tank needs a player. Example: tanks 1, 2 and 3 with locals on 1, a joined player on 2 and
    // the new one on 3 pass; the new one on 2 is declined.
    std::set<std::int64_t> playerIDs;
    bool consistent = true;
    for (const auto& player : candidate.players) {
        if (!playerIDs.insert(player.id.rawValue).second) {
            consistent = false;  // two players on one tank
        }
        const auto tank = world.tank(player.id);
        if (!tank || tank->team != player.team) {
            consistent = false;
        }
    }
    std::set<std::int64_t> tankIDs;
    for (const auto& tank : world.tanks) {
        tankIDs.insert(tank.id.rawValue);
    }
    if (!consistent || tankIDs != playerIDs) {
        decline(requestID, reasonUnassignable);
        return false;
    }

    localPlayers_ = std::move(locals);
    // Datagram tick checks start from the world the grant carries.
    simulationTick_ = world.tick;
    client->state = Client::Joined{newPlayer};
    // The gameplay silence limit counts from admission, not from connection.
    client->lastGameplayHeard = lastUpdateTime_;
    // An admitted player's connection no longer counts towards its address's waiting ones.
    transport_->authenticateChannel(*client->channel);
    roster_ = candidate;

    // Falls back to the stream port, then to 0, when the transport reports no datagram port.
    const std::uint16_t udpPort = transport_->udpPort().value_or(transport_->tcpPort().value_or(0));
    JoinGrant grant{tankID,
                    team,
                    client->token,
                    udpPort,
                    configuration_.sessionID,
                    configuration_.hostName,
                    world.arena,
                    world.tuning,
                    world.rules,
                    world.snapshot(),
                    roster_};
    send(client, SessionMessage{SessionMessage::JoinAccepted{std::move(grant)}});
    // The newcomer gets the roster in its grant; the other joined clients get this update.
    const Bytes rosterMessage =
        WireCodec::encode(SessionMessage{SessionMessage::RosterUpdate{roster_}});
    for (const auto& other : clients_) {
        if (other != client && other->joined() != nullptr) {
            other->channel->send(rosterMessage);
        }
    }
    updateAdvertisement();
    Log::network().info("Accepted request {} as tank {}", requestID, tankID.rawValue);
    raise(PlayerJoined{newPlayer});
    return true;
}

void HostSession::decline(std::int64_t requestID, std::string_view reason) {
    const ClientPtr client = pendingClient(requestID);
    if (!client) {
        return;
    }
    Log::network().info("Declined request {}", requestID);
    const std::string text(reason);
    send(client, SessionMessage{SessionMessage::JoinDeclined{text}});
    // Time comes from the scheduler, since this can run outside update.
    remove(client, text, scheduler_->uptime());
}

void HostSession::kick(TankID tankID, std::string_view reason) {
    for (const auto& client : clients_) {
        const auto* joined = client->joined();
        if (joined != nullptr && joined->player.id == tankID) {
            const ClientPtr held = client;  // remove() rebuilds lists the loop walks
            send(held, SessionMessage{SessionMessage::Kick{std::string(reason)}});
            remove(held, reasonKicked, scheduler_->uptime());
            return;
        }
    }
}

bool HostSession::setLocalPlayers(std::vector<Player> players) {
    // Checks only the tank limit, counting joined clients plus the new locals; maxPlayers is not
    // checked here.
    const auto joinedCount =
        std::count_if(clients_.begin(), clients_.end(),
                      [](const ClientPtr& client) { return client->joined() != nullptr; });
    if (static_cast<std::int64_t>(players.size()) + joinedCount > hostPlayerLimit) {
        return false;
    }
    localPlayers_ = std::move(players);
    rebuildRoster();
    sendRosterToJoinedClients();
    updateAdvertisement();
    return true;
}

void HostSession::rebuildRoster() {
    // Local players come first, then joined players in client-list order.
    std::vector<Player> players = localPlayers_;
    for (const auto& client : clients_) {
        if (const auto* joined = client->joined()) {
            players.push_back(joined->player);
        }
    }
    roster_ = Roster(std::move(players));
}

void HostSession::sendRosterToJoinedClients() {
    const Bytes message = WireCodec::encode(SessionMessage{SessionMessage::RosterUpdate{roster_}});
    for (const auto& client : clients_) {
        if (client->joined() != nullptr) {
            client->channel->send(message);
        }
    }
}

Advertisement HostSession::advertisement() const {
    return Advertisement{configuration_.hostName, configuration_.sessionID,
                         roster_.humanPlayerCount(), configuration_.maxPlayers, std::nullopt};
}

void HostSession::updateAdvertisement() {
    if (isRunning_ && configuration_.advertise) {
        transport_->updateAdvertisement(advertisement());
    }
}

// --- Datagrams, command buffers and snapshots -----------------------------------------

void HostSession::handleDatagram(const ReceivedDatagram& datagram, double now) {
    // A datagram passes each check in turn: command kind, a joined client's token, a full decode,
    // its tick bounds, its acknowledgement state, then its path. Any failure counts one drop and
    // stops.
    const auto start = peekDatagram(datagram.bytes, MessageKind::command, dropped_);
    if (!start) {
        return;
    }
    const DatagramHeader& header = start->header;
    const std::uint32_t token = header.token;
    const auto found =
        std::find_if(clients_.begin(), clients_.end(), [token = token](const ClientPtr& client) {
            return client->token == token && client->joined() != nullptr;
        });
    if (found == clients_.end()) {
        dropped_.badToken += 1;
        return;
    }
    Client& client = **found;

    try {
        WireCodec::decodeGamePacket(datagram.bytes, receivedPacket_);
    } catch (const WireError& error) {
        dropped_.countUnreadable(error);
        return;
    }
    const auto* commandPacket = receivedPacket_.as<CommandPacket>();
    if (commandPacket == nullptr) {
        dropped_.malformed += 1;
        return;
    }
    // Example: simulation at tick 100 and a claimed snapshot tick of 101 counts as a future tick.
    if (commandPacket->lastSnapshotTick > simulationTick_) {
        dropped_.futureTick += 1;
        return;
    }
    // One command beyond the window drops the whole packet; the sum is 64-bit, so it cannot wrap.
    const std::uint64_t latestAllowed =
        simulationTick_ + static_cast<std::uint64_t>(WireProtocol::ackWindow);
    for (const auto& timed : commandPacket->commands) {
        if (timed.tick > latestAllowed) {
            dropped_.futureTick += 1;
            return;
        }
    }
    // Works on a copy, committed only once the path is accepted, so a stale-path drop leaves the
    // client's tracker untouched.
    AckTracker acks = client.acks;
    if (!acks.receive(header.sequence, header.ack, header.ackBits, now)) {
        dropped_.duplicate += 1;
        return;
    }
    // The first datagram of a client always counts as newer.
    const bool newer = !client.newestGameplaySequence ||
                       isSequenceNewer(header.sequence, *client.newestGameplaySequence);

    if (!client.flow || *client.flow != datagram.flow) {
        // Only a newer datagram with the transport's consent may move the path, so an old
        // or replayed datagram from elsewhere cannot take a player's traffic.
        if (!newer || !transport_->authenticate(datagram.flow)) {
            dropped_.stalePath += 1;
            return;
        }
        if (client.flow) {
            // The old path is closed before the new one takes its traffic.
            transport_->closeFlow(*client.flow);
        }
        client.flow = datagram.flow;
        Log::network().info("Datagram path established");
        client.acks = acks;
        client.newestGameplaySequence = header.sequence;
    } else {
        client.acks = acks;
        if (newer) {
            client.newestGameplaySequence = header.sequence;
        }
    }
    // Any accepted datagram keeps the gameplay channel alive, even one with no fresh commands.
    client.lastGameplayHeard = now;
    for (const auto& timed : commandPacket->commands) {
        if (client.commands.store(timed)) {
            client.lastCommandHeard = now;
        }
    }
}

TankCommands HostSession::commands(std::uint64_t tick) {
    TankCommands result;
    commands(tick, result);
    return result;
}

void HostSession::commands(std::uint64_t tick, TankCommands& into) {
    // Later datagrams check their ticks against this tick.
    simulationTick_ = tick;
    for (const auto& client : clients_) {
        if (const auto* joined = client->joined()) {
            // Ticks are cut to 32 bits to match the command ticks; entries for tanks not driven by
            // a joined client stay as they were.
            into[joined->player.id] = client->commands.command(static_cast<std::uint32_t>(tick));
        }
    }
}

void HostSession::sendSnapshots(const World& world, const std::vector<WorldEvent>& events,
                                double now) {
    if (!isRunning_) {
        return;
    }
    simulationTick_ = world.tick;
    // A new round starts the event history afresh, so old rounds' events never reach snapshots.
    if (!eventHistoryRound_ || *eventHistoryRound_ != world.round) {
        eventHistory_.clear();
        eventHistoryRound_ = world.round;
    }
    // The slot keeps its list's storage: once the ring is full, recording allocates nothing.
    TimedEvents& entry = eventHistory_.pushSlot([] { return TimedEvents{}; });
    // Events are stamped one tick back; a world at tick 50 files its events under 49.
    entry.tick = world.tick - 1u;
    entry.events = events;
    // Events are recorded every tick, but snapshots go out only on ticks that are multiples of
    // snapshotInterval.
    if (world.tick % static_cast<std::uint64_t>(WireProtocol::snapshotInterval) != 0) {
        return;
    }
    if (std::none_of(clients_.begin(), clients_.end(),
                     [](const ClientPtr& client) { return client->isBoundAndJoined(); })) {
        return;
    }

    // Encoded once and shared by every client; only the header and the command ticks differ.
    copyChangingState(world, snapshot_);
    snapshotEvents_.clear();
    // Every event still in the ring goes into each snapshot, so one event rides several snapshots
    // until its entry is pushed out.
    for (const auto& recorded : eventHistory_) {
        for (const auto& event : recorded.events) {
            snapshotEvents_.push_back(TimedEvent{static_cast<std::uint32_t>(recorded.tick), event});
        }
    }
    std::optional<std::string> failure;
    try {
        snapshotEncoder_.encodeBody(snapshot_, snapshotEvents_);
    } catch (const std::exception& error) {
        failure = safeLogDescription(error);
    }
    for (const auto& client : clients_) {
        if (!client->isBoundAndJoined()) {
            continue;
        }
        const AckTracker::Header header = client->acks.nextHeader(now);
        if (failure) {
            // Costs the clients this tick's snapshot only; each tracker keeps the recorded send.
            Log::network().error("Unable to encode snapshot: {}", *failure);
            continue;
        }
        // Carries the client's newest held and last applied command ticks, telling it what the
        // host has buffered and played.
        transport_->send(
            snapshotEncoder_.packet(
                DatagramHeader{client->token, header.sequence, header.ack, header.ackBits},
                client->commands.newestTick, client->commands.appliedTick),
            *client->flow);
    }
}

}  // namespace rf
