/*
 * Runs the client side of a match, driven by the owner's calls to update, step and renderWorld.
 * update reads the transport's link state before it handles any reliable message or datagram, and
 * decides timeouts and link loss on that state. Reliable messages move the session from Connecting
 * through Waiting to Joined in handleGrant, or to a final state through finish. step predicts the
 * local tank ahead of the host and sends the recent command history, while each accepted snapshot
 * is stored in a ring and apply rebuilds the prediction from it by replaying the commands that
 * remain. Every event goes through raise, and callers stop as soon as the session was released or
 * has finished.
 */
#include "TankNetworking/Sessions/ClientSession.hpp"

#include <algorithm>
#include <cmath>

#include "Logging/Log.hpp"
#include "TankNetworking/Sessions/ChangingState.hpp"
#include "TankNetworking/Sessions/Lent.hpp"
#include "TankNetworking/Wire/ByteReader.hpp"
#include "TankNetworking/Wire/CommandQuantizer.hpp"
#include "TankNetworking/Wire/WireCodec.hpp"
#include "TankNetworking/Wire/WireError.hpp"
#include "TankNetworking/Wire/WireValidation.hpp"
#include "TankSimulation/Angle.hpp"
#include "TankSimulation/Text/PeerText.hpp"
#include "TankSimulation/Text/PlayerName.hpp"

namespace rf {

namespace {

// Reasons for the final states this side decides itself; a reason the host sends goes through
// PeerText::reason instead.
const std::string reasonNoAnswer =
    "The host did not answer. It may have left, or a firewall may be blocking the game's port.";
const std::string reasonUnreachable = "Could not reach the host";
const std::string reasonLostConnection = "Lost the connection to the host";
const std::string reasonHostClosed = "The host closed the connection";
const std::string reasonLostHost = "Lost the host";
const std::string reasonLostGameplay = "Lost gameplay connection to the host";
const std::string reasonDifferentVersion = "The host runs a different game version";
const std::string reasonInvalidMessage = "The host sent an invalid session message";

// Turns seconds into ticks for the command lead and the render clock.
constexpr double ticksPerSecond = static_cast<double>(WireProtocol::ticksPerSecond);

// The ping's value: the clock in whole milliseconds, cut to 32 bits.
std::uint32_t pingStamp(double now) {
    // Passing through 64-bit integers makes the cut a wrap modulo 2^32: 4294968.0 seconds gives
    // 4294968000 ms, which becomes 704.
    return static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(static_cast<std::int64_t>(now * 1000.0)));
}

// Names from the host go through the name rule as this side's own do: a host on the local
// network need not be ours, and what it sends is shown and read out.
Roster withCleanedNames(Roster roster) {
    // The roster arrives by value, so the caller's copy keeps the names as sent.
    for (Player& player : roster.players) player.name = PlayerName::cleaned(player.name);
    return roster;
}

}  // namespace

// --- State -----------------------------------------------------------------------------

bool ClientSession::State::isFinal() const {
    // Connecting, Waiting and Joined are the only states that are not final.
    return std::holds_alternative<Declined>(value) || std::holds_alternative<Ended>(value) ||
           std::holds_alternative<Failed>(value) || std::holds_alternative<Left>(value);
}

std::string_view ClientSession::State::logName() const {
    // The order must match the variant's alternatives, because index() picks the entry; a new
    // state needs a name here in the same place.
    static constexpr std::string_view names[] = {"connecting", "waiting", "joined", "declined",
                                                 "ended",      "failed",  "left"};
    return names[value.index()];
}

// Connecting, waiting, joined and left carry no reason.
std::optional<std::string> ClientSession::State::reason() const {
    if (const auto* declined = std::get_if<Declined>(&value)) return declined->reason;
    if (const auto* ended = std::get_if<Ended>(&value)) return ended->reason;
    if (const auto* failed = std::get_if<Failed>(&value)) return failed->reason;
    return std::nullopt;
}

// --- Lifecycle -------------------------------------------------------------------------

ClientSession::ClientSession(std::string_view playerName,
                             std::shared_ptr<ClientTransport> transport)
    : transport_(std::move(transport)), playerName_(PlayerName::cleaned(playerName)) {}

// Any watch taken before an event handler reports the session as gone once this has run, which is
// how raise learns about a release.
ClientSession::~ClientSession() { lifetime_.end(); }

bool ClientSession::raise(const Event& event) {
    // Without a sink nothing can release the session, so it counts as alive.
    if (!onEvent) {
        return true;
    }
    const auto alive = lifetime_.watch();
    // The copy keeps the callable alive while it runs, even if the owner replaces onEvent or
    // destroys the session during the call.
    const auto callback = onEvent;  // the owner may replace it or release us meanwhile
    callback(event);
    // True only says the session still exists; callers check isFinished separately.
    return static_cast<bool>(alive);
}

bool ClientSession::assignState(State state) {
    // An equal state raises nothing, e.g. a second JoinPending with the same host name leaves
    // Waiting unchanged.
    if (state == state_) {
        return true;
    }
    state_ = std::move(state);
    return raise(StateChanged{state_});
}

bool ClientSession::finish(State state) {
    // The transport is closed before the event, so the owner sees a closed link from inside it.
    transport_->close();
    // The name is copied before the state is moved away, and nothing is logged once the session
    // was released.
    const std::string name(state.logName());
    if (!assignState(std::move(state))) {
        return false;
    }
    Log::network().info("Session finished: {}", name);
    return true;
}

void ClientSession::connect(double now) {
    // Both the answer limit and the reliable silence clock count from here.
    connectedAt_ = now;
    lastReliableHeard_ = now;
    transport_->connect();
    Log::network().info("Connecting to session");
}

void ClientSession::leave() {
    if (isFinished()) {
        return;
    }
    // While still Connecting no Leave is sent; otherwise the host is told before the link closes.
    if (!std::holds_alternative<State::Connecting>(state_.value)) {
        sendMessage(SessionMessage{SessionMessage::Leave{}});
    }
    transport_->close();
    if (!assignState(State::left())) {
        return;
    }
    Log::network().info("Left the session");
}

void ClientSession::sendMessage(const SessionMessage& message) {
    transport_->send(WireCodec::encode(message));
}

void ClientSession::sendPing(double now) {
    // lastPing_ paces the pings, and pingSentAt_ is the base for the next round-trip sample.
    lastPing_ = now;
    pingSentAt_ = now;
    sendMessage(SessionMessage{SessionMessage::Ping{pingStamp(now)}});
}

void ClientSession::update(double now) {
    if (isFinished()) {
        return;
    }
    // Watched so that the loops below stop touching members once an event handler released the
    // session.
    const auto alive = lifetime_.watch();
    // Decided on the link as it stood before any message was handled.
    const LinkState link = transport_->linkState();
    // While the link opens nothing can be read, so only the answer limit applies.
    if (link.isConnecting()) {
        if (now - connectedAt_ > answerLimit) {
            finish(State::failed(reasonNoAnswer));
        }
        return;
    }
    // Hello goes out once, on the first update that sees a ready link; the ping sent with it gives
    // an early round trip for the lead chosen at the grant.
    if (link.isReady() && !helloSent_) {
        helloSent_ = true;
        sendMessage(SessionMessage{SessionMessage::Hello{playerName_}});
        sendPing(now);
    }

    // Reliable messages come first, so a grant read in this update already lets its snapshots
    // through handleDatagram, which needs the Joined state.
    for (const auto& message : transport_->receive()) {
        handleMessage(message, now);
        if (!alive || isFinished()) {
            return;
        }
    }
    for (const auto& datagram : transport_->receiveDatagrams()) {
        handleDatagram(datagram, now);
        if (!alive || isFinished()) {
            return;
        }
    }

    // Checked after the messages, so a Kick or SessionEnded read in this same update has already
    // finished the session with the host's own reason.
    if (link.isClosed()) {
        const bool joined = std::holds_alternative<State::Joined>(state_.value);
        finish(State::ended(joined ? reasonLostConnection : reasonHostClosed));
        return;
    }
    if (link.isFailed()) {
        if (std::holds_alternative<State::Connecting>(state_.value)) {
            // A host whose answer this version cannot read was reached all the same.
            finish(State::failed(link.isUnreadable() ? reasonInvalidMessage : reasonUnreachable));
        } else {
            // Past Connecting the transport's failure text is shown under the peer text rule; a
            // missing text becomes an empty string.
            finish(State::failed(PeerText::reason(link.failureReason().value_or(std::string()))));
        }
        return;
    }

    if (now - lastPing_ >= pingInterval) {
        sendPing(now);
    }
    const bool connecting = std::holds_alternative<State::Connecting>(state_.value);
    const bool joined = std::holds_alternative<State::Joined>(state_.value);
    // An open link whose hello gets no answer still falls under the answer limit, measured from
    // connect.
    if (connecting && now - connectedAt_ > answerLimit) {
        finish(State::failed(reasonNoAnswer));
        return;
    }
    // Snapshots that keep coming show that the host is there while a poor link holds its
    // stream up; once both channels are silent the host is lost.
    const double lastHeard =
        joined ? std::max(lastReliableHeard_, lastGameplayHeard_) : lastReliableHeard_;
    // While Waiting only reliable messages count as hearing the host.
    if (!connecting && now - lastHeard > hostSilenceLimit) {
        finish(State::ended(reasonLostHost));
        return;
    }
    // lastGameplayHeard_ starts at the grant, so this limit begins with the join.
    if (joined && now - lastGameplayHeard_ > gameplaySilenceLimit) {
        finish(State::ended(reasonLostGameplay));
        return;
    }
    refreshQuality(now);
}

// --- Session messages ------------------------------------------------------------------

void ClientSession::handleMessage(std::span<const std::uint8_t> bytes, double now) {
    std::optional<SessionMessage> message;
    // Any undecodable session message ends the session, while a bad datagram is only counted and
    // dropped.
    try {
        message = WireCodec::decodeSessionMessage(bytes);
    } catch (const WireError& error) {
        if (std::holds_alternative<WireError::UnsupportedVersion>(error.value())) {
            finish(State::failed(reasonDifferentVersion));
        } else {
            Log::network().notice("Bad message from host: {}", safeLogDescription(error));
            finish(State::failed(reasonInvalidMessage));
        }
        return;
    }

    const bool beforeGrant = std::holds_alternative<State::Connecting>(state_.value) ||
                             std::holds_alternative<State::Waiting>(state_.value);
    const auto& value = message->payload;
    // Hello and Leave from the host are ignored and do not count as hearing it.
    if (std::holds_alternative<SessionMessage::Hello>(value) ||
        std::holds_alternative<SessionMessage::Leave>(value)) {
        return;
    }
    // Once granted, further join answers are ignored, so a repeated JoinAccepted cannot reset the
    // prediction.
    if ((std::holds_alternative<SessionMessage::JoinPending>(value) ||
         std::holds_alternative<SessionMessage::JoinAccepted>(value) ||
         std::holds_alternative<SessionMessage::JoinDeclined>(value)) &&
        !beforeGrant) {
        return;
    }
    if (const auto* roster = std::get_if<SessionMessage::RosterUpdate>(&value)) {
        // A roster that does not hold this player as granted is not for us.
        if (!std::holds_alternative<State::Joined>(state_.value) || !grant_) {
            return;
        }
        // The granted tank must be listed with the granted team and as a remote player.
        const auto self = roster->roster.player(grant_->tankID);
        if (!self || self->team != grant_->team || self->kind != Player::Kind::remote) {
            return;
        }
    }
    // Only messages that got past the filters above reset the reliable silence clock.
    lastReliableHeard_ = now;

    if (const auto* pending = std::get_if<SessionMessage::JoinPending>(&value)) {
        hostName_ = PlayerName::cleaned(pending->hostName);
        if (!assignState(State::waiting(hostName_))) {
            return;
        }
        Log::network().info("Waiting for host to accept");
    } else if (const auto* accepted = std::get_if<SessionMessage::JoinAccepted>(&value)) {
        handleGrant(accepted->grant, now);
    } else if (const auto* declined = std::get_if<SessionMessage::JoinDeclined>(&value)) {
        finish(State::declined(PeerText::reason(declined->reason)));
    } else if (const auto* refused = std::get_if<SessionMessage::Refused>(&value)) {
        finish(State::failed(PeerText::reason(refused->reason)));
    } else if (const auto* kick = std::get_if<SessionMessage::Kick>(&value)) {
        finish(State::ended(PeerText::reason(kick->reason)));
    } else if (const auto* ended = std::get_if<SessionMessage::SessionEnded>(&value)) {
        finish(State::ended(PeerText::reason(ended->reason)));
    } else if (const auto* roster = std::get_if<SessionMessage::RosterUpdate>(&value)) {
        roster_ = withCleanedNames(roster->roster);
        // The result is not checked here because nothing follows in this method; update checks the
        // watch after every message.
        raise(RosterChanged{roster_});
    } else if (const auto* ping = std::get_if<SessionMessage::Ping>(&value)) {
        sendMessage(SessionMessage{SessionMessage::Pong{ping->value}});
    } else if (std::holds_alternative<SessionMessage::Pong>(value)) {
        // Measured against the newest ping, whichever ping this answers.
        const double sample = now - pingSentAt_;
        // Smoothed with weight 0.2 and the first sample taken as it is: a round trip of 0.100 s
        // and a sample of 0.150 s give 0.110 s.
        reliableRTT_ = reliableRTT_ == 0.0 ? sample : reliableRTT_ * 0.8 + sample * 0.2;
    }
}

// Everything the owner may read is set before the Joined event is raised.
void ClientSession::handleGrant(const JoinGrant& grant, double now) {
    grant_ = grant;
    lastGameplayHeard_ = now;
    hostName_ = PlayerName::cleaned(grant.hostName);
    localTankID_ = grant.tankID;
    arena_ = grant.arena;
    roster_ = withCleanedNames(grant.roster);
    // Snapshots and command packets travel on this datagram channel to the host's announced port.
    transport_->openDatagramChannel(grant.udpPort);

    // Built with the full arena; the snapshot ring and the prediction start from this world.
    World start(grant.arena, grant.tuning, grant.rules, grant.snapshot);
    // Set to the grant's tick, latestSnapshotTick_ makes handleDatagram drop any snapshot at or
    // before it, and nextEventTick_ skips events before it.
    const auto tick = static_cast<std::uint32_t>(grant.snapshot.tick);
    snapshots_ = {};
    snapshots_.push(Snapshot{tick, now, start});
    latestSnapshotTick_ = tick;
    nextEventTick_ = tick;
    round_ = grant.snapshot.round;

    // clientTick_ is set before apply, so the gap is at most the lead of 64 and apply makes the
    // two predicted worlds instead of resyncing; copying into previousPredicted_ afterwards makes
    // the first render blend between equal worlds.
    clientTick_ = tick + commandLead();
    lastAdjustmentTick_ = tick;
    history_.clear();
    apply(start);
    previousPredicted_ = predicted_;
    // Zero makes renderWorld restart its render clock.
    lastRenderTime_ = 0.0;

    // The owner may leave from inside either event, which finishes the session.
    if (!assignState(State::joined()) || isFinished()) {
        return;
    }
    Log::network().info("Joined as tank {}, host tick {}, rtt {} ms", grant.tankID.rawValue, tick,
                        static_cast<std::int64_t>(reliableRTT_ * 1000.0));
    if (!raise(RosterChanged{roster_}) || isFinished()) {
        return;
    }
    // The history was just cleared, so this first packet carries no commands; it gives the host
    // the token and the grant's tick.
    sendCommandPacket(tick, now);
}

// --- Prediction ------------------------------------------------------------------------

std::uint32_t ClientSession::commandLead() const {
    // If the round trip spans 5.3 ticks, ceil gives 6 and the lead is 8; a zero round trip gives
    // 2, and anything past 64 is held at 64.
    const auto lead =
        static_cast<std::int64_t>(std::ceil(reliableRTT_ * ticksPerSecond)) + minimumLead;
    return static_cast<std::uint32_t>(std::clamp(lead, minimumLead, maximumLead));
}

std::vector<WorldEvent> ClientSession::step(const TankCommand& command, double now) {
    std::vector<WorldEvent> fired;
    // Before the grant there is nothing to predict.
    if (!std::holds_alternative<State::Joined>(state_.value) || !localTankID_ || !predicted_) {
        return fired;
    }
    const TankCommand quantized = CommandQuantizer::quantize(command);

    // The held command is not sent yet, because sendCommandPacket only takes ticks before
    // clientTick_.
    if (pendingAdjustment_ < 0) {
        // Hold one tick: the command waits under the current tick and the next step merges
        // into it, so the lead shrinks by one without losing input.
        pendingAdjustment_ = 0;
        record(TimedCommand{clientTick_, quantized});
        sendCommandPacket(latestSnapshotTick_, now);
        return fired;
    }
    // Usually one tick; after a decision to grow the lead it is two, so clientTick_ moves two
    // ahead.
    const std::int64_t steps = pendingAdjustment_ + 1;
    pendingAdjustment_ = 0;
    // Keeps the last step's world, which renderWorld blends from with alpha.
    copyChangingState(*predicted_, *previousPredicted_);
    World& world = *predicted_;
    for (std::int64_t i = 0; i < steps; ++i) {
        TankCommand next = quantized;
        if (i > 0) {
            next.turretDelta = 0.0f;  // an aim step is played once, not per extra tick
        }
        const TimedCommand stored = record(TimedCommand{clientTick_, next});
        localCommands_[*localTankID_] = stored.command;
        world.step(localCommands_, stepEvents_);
        for (const auto& event : stepEvents_) {
            const auto* shot = event.as<WorldEvent::ShellFired>();
            // Only the local tank's shots are returned; the host's copies of them are skipped in
            // handleDatagram.
            if (shot != nullptr && shot->by == *localTankID_) {
                fired.push_back(event);
            }
        }
        clientTick_ += 1u;
    }
    sendCommandPacket(latestSnapshotTick_, now);
    return fired;
}

TimedCommand ClientSession::record(const TimedCommand& command) {
    // A linear search over at most the 64 entries the history holds.
    for (auto& entry : history_) {
        if (entry.tick == command.tick) {
            // Two commands for one tick (a held tick and the step after it): the newer
            // controls, both aim steps, and a shot if either fired.
            const TankCommand older = entry.command;
            entry.command = command.command;
            // Aim steps add up, e.g. 0.1 and 0.2 give 0.3, and a shot survives the merge; the
            // merged entry is returned so step predicts with it.
            entry.command.turretDelta = older.turretDelta + command.command.turretDelta;
            entry.command.fire = older.fire || command.command.fire;
            return entry;
        }
    }
    // A full history forgets its oldest command.
    history_.push(command);
    return history_.back();
}

void ClientSession::sendCommandPacket(std::uint32_t lastSnapshotTick, double now) {
    if (!grant_) {
        return;
    }
    const AckTracker::Header header = acks_.nextHeader(now);
    // The packet and byte writer are members, reused by every send.
    CommandPacket& packet = commandPacket_;
    // The header carries this packet's sequence and the acks of the snapshots received so far.
    packet.header = DatagramHeader{grant_->token, header.sequence, header.ack, header.ackBits};
    packet.lastSnapshotTick = lastSnapshotTick;
    packet.commands.clear();
    for (const auto& entry : history_) {
        // Only ticks already predicted are sent.
        if (entry.tick < clientTick_) {
            packet.commands.push_back(entry);
        }
    }
    const auto perPacket = static_cast<std::size_t>(WireProtocol::commandsPerPacket);
    // Only the newest commandsPerPacket are kept, so each command is repeated in later packets
    // while it stays in that window, which covers a lost datagram.
    if (packet.commands.size() > perPacket) {
        packet.commands.erase(packet.commands.begin(),
                              packet.commands.end() - static_cast<std::ptrdiff_t>(perPacket));
    }
    // A packet that cannot be encoded leaves nothing, and the transport drops the empty
    // datagram.
    WireCodec::encodeInto(packet, commandBytes_);
    transport_->sendDatagram(commandBytes_.bytes());
}

// --- Snapshots and reconciliation --------------------------------------------------------

void ClientSession::handleDatagram(std::span<const std::uint8_t> bytes, double now) {
    if (!std::holds_alternative<State::Joined>(state_.value) || !grant_) {
        dropped_.badToken += 1;  // no token yet that it could carry
        return;
    }
    // The header is read and its kind checked before the full decode.
    const auto start = peekDatagram(bytes, MessageKind::snapshot, dropped_);
    if (!start) {
        return;
    }
    if (start->header.token != grant_->token) {
        dropped_.badToken += 1;
        return;
    }
    // Lent rather than used in place: the owner may re-enter from the round event below.
    Lent<GamePacket> decoded(receivedPacket_, lifetime_.watch());
    const SnapshotPacket* received = nullptr;
    try {
        WireCodec::decodeGamePacket(bytes, *decoded);
        received = decoded->as<SnapshotPacket>();
        // A packet that decodes to anything but a snapshot counts as malformed.
        if (received == nullptr) {
            dropped_.malformed += 1;
            return;
        }
        // Checked against the grant's tuning, tank and team; any WireError thrown here is counted
        // by its kind and the datagram dropped.
        WireCodec::validate(received->snapshot, grant_->tuning, grant_->tankID, grant_->team);
    } catch (const WireError& error) {
        dropped_.countUnreadable(error);
        return;
    }
    const SnapshotPacket& packet = *received;
    const auto tick = static_cast<std::uint32_t>(packet.snapshot.tick);
    // A snapshot older than or equal to the newest is stale, e.g. 99 after 100; it never reaches
    // the ack tracker.
    if (tick <= latestSnapshotTick_) {
        dropped_.duplicate += 1;
        return;
    }
    const auto& header = start->header;
    // A repeated sequence is dropped even when its tick is new.
    if (!acks_.receive(header.sequence, header.ack, header.ackBits, now)) {
        dropped_.duplicate += 1;
        return;
    }

    lastGameplayHeard_ = now;
    // The ninth snapshot takes the oldest one's place, and its world keeps the match's arena.
    Snapshot& accepted = snapshots_.pushSlot([this] {
        return Snapshot{0, 0.0,
                        World(grant_->arena, grant_->tuning, grant_->rules, WorldSnapshot{})};
    });
    accepted.tick = tick;
    accepted.receivedAt = now;
    accepted.world.apply(packet.snapshot);
    latestSnapshotTick_ = tick;
    // Trimmed to the last second in refreshQuality, where its length gives the snapshot rate.
    snapshotTimes_.push_back(now);

    if (packet.snapshot.round != round_) {
        // Events of the old round not yet taken are dropped before the new round is announced.
        pendingEvents_.clear();
        round_ = packet.snapshot.round;
        if (!raise(RoundStarted{round_}) || isFinished()) {
            return;
        }
    }
    for (const auto& timed : packet.events) {
        if (timed.tick < nextEventTick_) {
            continue;  // already taken from an earlier snapshot
        }
        // The own shots were reported when they were predicted.
        const auto* shot = timed.event.as<WorldEvent::ShellFired>();
        if (shot != nullptr && shot->by == *localTankID_) {
            continue;
        }
        pendingEvents_.push_back(timed.event);
    }
    // The next snapshot skips events stamped before this tick.
    nextEventTick_ = tick;

    // Rebuilds the prediction from this snapshot.
    apply(accepted.world);

    // A snapshot of tick 200 whose acked command tick is 203 gives a margin of 4.
    quality_.margin =
        static_cast<std::int64_t>(packet.ackedCommandTick) - static_cast<std::int64_t>(tick - 1u);
    // lastAdjustmentTick_ is always a tick at or before this one, so the unsigned difference
    // cannot wrap.
    if (tick - lastAdjustmentTick_ < leadDecisionInterval) {
        return;
    }
    // A margin of 0 or less makes the next step run two ticks, and 6 or more makes it hold one, at
    // most once every 30 ticks.
    if (quality_.margin <= marginTooSmall) {
        pendingAdjustment_ = 1;
        lastAdjustmentTick_ = tick;
    } else if (quality_.margin >= marginTooLarge) {
        pendingAdjustment_ = -1;
        lastAdjustmentTick_ = tick;
    }
}

void ClientSession::apply(const World& snapshot) {
    if (!localTankID_) {
        return;
    }
    const auto tick = static_cast<std::uint32_t>(snapshot.tick);
    // The first test keeps the subtraction from wrapping; with snapshot 100 and clientTick_ 170
    // the gap of 70 triggers a resync to 100 plus the lead.
    const bool resync = clientTick_ < tick || clientTick_ - tick >= resyncThreshold;
    if (resync) {
        clientTick_ = tick + commandLead();
        history_.clear();
        pendingAdjustment_ = 0;
        lastAdjustmentTick_ = tick;
    }
    // The host has already stepped every command before the snapshot's tick.
    history_.eraseIf([tick](const TimedCommand& entry) { return entry.tick < tick; });

    // Replayed by the host's own rule, so a tick without a command repeats the last one
    // exactly as the host does.
    replay_.reset();
    for (const auto& entry : history_) {
        replay_.store(entry);
    }
    if (!predicted_ || !previousPredicted_) {
        // The grant: the only time the prediction's worlds, arena included, are made.
        predicted_.emplace(snapshot);
        previousPredicted_.emplace(snapshot);
    } else if (resync) {
        // After a resync the old prediction is dropped, and the blend starts from the snapshot.
        copyChangingState(snapshot, *previousPredicted_);
    } else {
        // The old prediction becomes the previous world without a copy, so rendering blends from
        // it toward the corrected prediction.
        std::swap(*previousPredicted_, *predicted_);
    }
    World& world = *predicted_;
    copyChangingState(snapshot, world);
    // Replays clientTick_ minus tick steps, e.g. snapshot 100 and clientTick_ 108 step ticks 100
    // to 107; their events are not reported, so own shots are not raised twice.
    for (std::uint32_t u = tick; u != clientTick_; ++u) {
        localCommands_[*localTankID_] = replay_.command(u);
        world.step(localCommands_, stepEvents_);
    }
}

// --- Drawing, events and quality -------------------------------------------------------

std::optional<World> ClientSession::renderWorld(double now, float alpha) {
    if (snapshots_.empty() || !predicted_ || !localTankID_) {
        return std::nullopt;
    }
    const Snapshot& newest = snapshots_.back();
    const double delay = interpolationDelayTicks;
    // The render clock restarts at the newest tick minus the delay.
    if (lastRenderTime_ == 0.0) {
        renderTick_ = static_cast<double>(newest.tick) - delay;
    } else {
        // Otherwise the clock advances by the real time elapsed.
        renderTick_ += (now - lastRenderTime_) * ticksPerSecond;
    }
    lastRenderTime_ = now;
    // With newest tick 300, a delay of 6 and one tick's time since it arrived, the target is 295.
    const double target =
        static_cast<double>(newest.tick) - delay + (now - newest.receivedAt) * ticksPerSecond;
    // An error above 12 ticks jumps; a smaller one is closed by 5% per call.
    if (std::abs(target - renderTick_) > renderJumpTicks) {
        renderTick_ = target;
    } else {
        renderTick_ += (target - renderTick_) * renderSmoothing;
    }
    // The clock never passes the newest snapshot, so nothing is extrapolated.
    renderTick_ = std::min(renderTick_, static_cast<double>(newest.tick));

    // Snapshots enter the ring in rising tick order, so this finds the first one later than the
    // render tick.
    std::size_t later = 0;
    while (later < snapshots_.size() &&
           !(static_cast<double>(snapshots_[later].tick) > renderTick_)) {
        ++later;
    }
    World base = newest.world;
    // Before the oldest or at the newest, the newest world is drawn unblended.
    if (later != snapshots_.size() && later != 0) {
        const Snapshot& before = snapshots_[later - 1];
        const Snapshot& after = snapshots_[later];
        float fraction = 1.0f;
        if (after.tick != before.tick) {
            // Between 294 and 297 at render tick 295.5 the fraction is 0.5.
            fraction = static_cast<float>((renderTick_ - static_cast<double>(before.tick)) /
                                          static_cast<double>(after.tick - before.tick));
        }
        fraction = std::clamp(fraction, 0.0f, 1.0f);
        base = World::interpolated(before.world, after.world, fraction);
    }

    if (auto own = predicted_->tank(*localTankID_)) {
        if (previousPredicted_) {
            const auto previous = previousPredicted_->tank(*localTankID_);
            // Skipped when the tank died or came back between the two worlds, so a respawn is not
            // drawn sliding.
            if (previous && previous->isAlive() == own->isAlive()) {
                own->position = previous->position + (own->position - previous->position) * alpha;
                own->hullHeading = Angle::lerp(previous->hullHeading, own->hullHeading, alpha);
                own->turretHeading =
                    Angle::lerp(previous->turretHeading, own->turretHeading, alpha);
            }
        }
        base.replaceTank(*own);
    }
    // The local tank's shells come from the prediction and replace the host's; a shell new in this
    // step is drawn where it is now.
    std::vector<Shell> shells;
    for (const auto& shell : predicted_->shells) {
        if (shell.owner != *localTankID_) {
            continue;
        }
        Shell drawn = shell;
        if (previousPredicted_) {
            for (const auto& earlier : previousPredicted_->shells) {
                if (earlier.id == shell.id) {
                    drawn.position = earlier.position + (shell.position - earlier.position) * alpha;
                    break;
                }
            }
        }
        shells.push_back(drawn);
    }
    base.replaceShells(*localTankID_, shells);
    return base;
}

std::vector<WorldEvent> ClientSession::takeEvents() {
    std::vector<WorldEvent> taken;
    // After the swap pendingEvents_ holds this reserved empty buffer, so the next batch does not
    // grow from nothing.
    taken.reserve(pendingEvents_.capacity());
    taken.swap(pendingEvents_);
    return taken;
}

void ClientSession::refreshQuality(double now) {
    acks_.updateLoss(now);
    // Snapshots received more than a second ago are dropped, so the count left is the rate per
    // second.
    std::erase_if(snapshotTimes_, [now](double time) { return now - time > snapshotRateWindow; });
    // Until the first pong sets the smoothed round trip, the ack tracker's estimate is used.
    const double rtt = reliableRTT_ > 0.0 ? reliableRTT_ : acks_.roundTrip();
    quality_.rttMs = rtt * 1000.0;
    quality_.lossPercent = acks_.loss() * 100.0;
    quality_.snapshotsPerSecond = static_cast<double>(snapshotTimes_.size());
}

}  // namespace rf
