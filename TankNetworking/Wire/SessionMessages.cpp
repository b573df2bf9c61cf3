// Session messages: the 4-byte header (WireProtocol.hpp) with the kind's code, then:
//   hello                                   string: player name, cut to 24 characters
//   joinPending                             string: host name
//   joinAccepted                            grant (below)
//   joinDeclined, refused, kick, sessionEnded  string: reason
//   roster                                  roster (below)
//   leave                                   nothing
//   ping, pong                              u32 value
// Roster: count u8 (255 at most), then per player: id u8, name string, team u8 (clamped
// to 0...255), kind u8 (0 host, 1 remote, 2 bot).
// Grant: tankID u8, team u8 (clamped), token u32, udpPort u16, sessionID u32, hostName
// string, arena, tuning, rules, world snapshot (newest 48 shells), roster; the value forms
// are in WireValues.cpp.

#include "TankNetworking/Wire/SessionMessages.hpp"

#include <algorithm>
#include <type_traits>

#include "TankNetworking/Wire/IdList.hpp"
#include "TankNetworking/Wire/WireCodec.hpp"
#include "TankNetworking/Wire/WireError.hpp"
#include "TankNetworking/Wire/WireValidation.hpp"
#include "TankNetworking/Wire/WireValues.hpp"
#include "TankSimulation/Text/PlayerName.hpp"

namespace rf {

namespace {

// Writers start with room for a typical message; a grant carries an arena and a whole
// snapshot, so it starts larger.
constexpr std::int64_t messageCapacity = 64;
constexpr std::int64_t grantCapacity = 2048;
// The roster count is one byte, so write() puts out at most 255 players and drops the rest;
// readRoster's validate then refuses any count above WireProtocol::maxTanks anyway.
constexpr std::size_t maxRosterCountByte = 255;
// The largest time limit a decoded grant may carry; readGrantRules refuses anything above it.
constexpr float maxTimeLimit = 86400.0f;

// Teams are 64-bit in Player and JoinGrant but one byte on the wire, so out-of-range teams change
// on a round trip: 300 is written as 255 and -4 as 0.
std::uint8_t clampedTeam(std::int64_t team) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(team, 0, 255));
}

// Fields carry no tags, so this order must match readGrant step for step. Nothing is checked here:
// a grant that validate would refuse is still written, and the receiver refuses it.
void writeGrant(const JoinGrant& grant, ByteWriter& writer) {
    WireValues::write(writer, grant.tankID);
    writer.write(clampedTeam(grant.team));
    writer.write(grant.token);
    writer.write(grant.udpPort);
    writer.write(grant.sessionID);
    writer.write(grant.hostName);
    WireValues::write(writer, grant.arena);
    WireValues::write(writer, grant.tuning);
    WireValues::write(writer, grant.rules);
    WireValues::write(writer, grant.snapshot);
    WireCodec::write(grant.roster, writer);
}

// readGrant reads the rules in this form, a u16 kill target then a float time limit, so
// WireValues::write for rules must keep it.
MatchRules readGrantRules(ByteReader& reader) {
    MatchRules rules;
    rules.killTarget = reader.readUInt16();
    rules.timeLimit = reader.readFloat();
    // The test is negated so that NaN, which compares false both ways, is refused along with
    // values such as -1 or 90000.
    if (!(rules.timeLimit >= 0.0f && rules.timeLimit <= maxTimeLimit)) {
        throw WireError::malformed("time limit");
    }
    return rules;
}

// Reads in writeGrant's order, then checks the grant as a whole. Any reader or validation throw
// passes out through decodeSessionMessage.
JoinGrant readGrant(ByteReader& reader) {
    JoinGrant grant;
    // The id comes from a single byte, so a decoded granted tank id is always within 0...255.
    grant.tankID = TankID{reader.readUInt8()};
    grant.team = reader.readUInt8();
    grant.token = reader.readUInt32();
    grant.udpPort = reader.readUInt16();
    grant.sessionID = reader.readUInt32();
    grant.hostName = reader.readString();
    grant.arena = WireValues::readArena(reader);
    grant.tuning = WireValues::readTankTuning(reader);
    grant.rules = readGrantRules(reader);
    grant.snapshot = WireValues::readWorldSnapshot(reader);
    grant.roster = WireCodec::readRoster(reader);
    WireCodec::validate(grant);
    return grant;
}

}  // namespace

// Relies on the kinds being numbered 0, 1, 2 without gaps: raw 3 or above gives nothing.
std::optional<Player::Kind> Player::kindFromRawValue(std::uint8_t raw) {
    if (raw > static_cast<std::uint8_t>(Kind::bot)) {
        return std::nullopt;
    }
    return static_cast<Kind>(raw);
}

// Duplicates are not removed here; readRoster's validate refuses them after this sort.
Roster::Roster(std::vector<Player> players) : players(std::move(players)) {
    std::stable_sort(this->players.begin(), this->players.end(),
                     [](const Player& a, const Player& b) { return a.id < b.id; });
}

// A linear scan. With duplicate ids the sort is stable, so the one found is the first in the given
// order.
std::optional<Player> Roster::player(TankID id) const {
    const auto found =
        std::find_if(players.begin(), players.end(), [&](const Player& p) { return p.id == id; });
    if (found == players.end()) {
        return std::nullopt;
    }
    return *found;
}

std::int64_t Roster::humanPlayerCount() const {
    return std::count_if(players.begin(), players.end(),
                         [](const Player& p) { return p.kind != Player::Kind::bot; });
}

namespace WireCodec {

// The count byte always equals the number of players written, so the output stays decodable even
// when players past 255 are dropped. An out-of-range id throws from WireValues::write, and encode
// turns that throw into an empty array.
void write(const Roster& roster, ByteWriter& writer) {
    const std::size_t count = std::min(roster.players.size(), maxRosterCountByte);
    writer.write(static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const Player& player = roster.players[i];
        WireValues::write(writer, player.id);
        writer.write(player.name);
        writer.write(clampedTeam(player.team));
        writer.write(static_cast<std::uint8_t>(player.kind));
    }
}

// The count is a byte, so reserve never asks for more than 255 players, whatever the input says.
// The Roster constructor sorts before validate runs.
Roster readRoster(ByteReader& reader) {
    const std::uint8_t count = reader.readUInt8();
    std::vector<Player> players;
    players.reserve(count);
    for (int i = 0; i < count; ++i) {
        Player player;
        player.id = TankID{reader.readUInt8()};
        player.name = reader.readString();
        player.team = reader.readUInt8();
        const auto kind = Player::kindFromRawValue(reader.readUInt8());
        if (!kind) {
            throw WireError::malformed("player kind");
        }
        player.kind = *kind;
        players.push_back(std::move(player));
    }
    Roster roster(std::move(players));
    validate(roster);
    return roster;
}

void validate(const Roster& roster) {
    if (roster.players.size() > static_cast<std::size_t>(WireProtocol::maxTanks)) {
        throw WireError::malformed("roster count");
    }
    if (IdList(roster.players, [](const Player& p) { return p.id.rawValue; }).hasDuplicates()) {
        throw WireError::malformed("duplicate player id");
    }
    // More than one host is refused; a roster with no host passes.
    if (std::count_if(roster.players.begin(), roster.players.end(),
                      [](const Player& p) { return p.kind == Player::Kind::host; }) > 1) {
        throw WireError::malformed("host player count");
    }
}

// The cheap field checks come first. The full snapshot check runs last, after the roster and
// snapshot are known to agree.
void validate(const JoinGrant& grant) {
    if (grant.token == 0) {
        throw WireError::malformed("datagram token");
    }
    if (grant.udpPort == 0) {
        throw WireError::malformed("datagram port");
    }
    // Negated so that a NaN radius or size fails. A radius of 10 in an arena 20 wide fails,
    // because 20 < 20 is false.
    if (!(2.0f * grant.tuning.collisionRadius < std::min(grant.arena.size.x, grant.arena.size.y))) {
        throw WireError::malformed("tank does not fit arena");
    }
    const auto granted = grant.roster.player(grant.tankID);
    // The granted id must belong to a player in the roster, and that player must be remote, not
    // the host or a bot.
    if (!granted || granted->kind != Player::Kind::remote) {
        throw WireError::malformed("granted player kind");
    }
    // sameSetAs ignores how often an id appears. When called from readGrant, readRoster has
    // already refused duplicate player ids.
    const IdList playerIds(grant.roster.players, [](const Player& p) { return p.id.rawValue; });
    const IdList tankIds(grant.snapshot.tanks, [](const Tank& t) { return t.id.rawValue; });
    if (!playerIds.sameSetAs(tankIds)) {
        throw WireError::malformed("grant membership");
    }
    // Each player's team must equal its tank's team, so a team changed by clamping on write makes
    // the decoded grant fail here.
    for (const Player& player : grant.roster.players) {
        const auto tank = std::find_if(grant.snapshot.tanks.begin(), grant.snapshot.tanks.end(),
                                       [&](const Tank& t) { return t.id == player.id; });
        if (tank == grant.snapshot.tanks.end() || tank->team != player.team) {
            throw WireError::malformed("grant teams");
        }
    }
    validate(grant.snapshot, grant.tuning, grant.tankID, grant.team);
}

std::vector<std::uint8_t> encode(const SessionMessage& message) {
    const bool isGrant = message.as<SessionMessage::JoinAccepted>() != nullptr;
    ByteWriter writer(isGrant ? grantCapacity : messageCapacity);
    // The header is written outside the try. A failed body discards the whole writer, so no
    // half-written message is ever returned.
    writeHeader(message.kind(), writer);
    try {
        std::visit(
            [&writer](const auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, SessionMessage::Hello>) {
                    // Names are cut only when sending; decoding reads whatever string arrives.
                    writer.write(PlayerName::cut(m.playerName));
                } else if constexpr (std::is_same_v<M, SessionMessage::JoinPending>) {
                    writer.write(m.hostName);
                } else if constexpr (std::is_same_v<M, SessionMessage::JoinAccepted>) {
                    writeGrant(m.grant, writer);
                } else if constexpr (std::is_same_v<M, SessionMessage::RosterUpdate>) {
                    write(m.roster, writer);
                } else if constexpr (std::is_same_v<M, SessionMessage::Leave>) {
                } else if constexpr (std::is_same_v<M, SessionMessage::Ping> ||
                                     std::is_same_v<M, SessionMessage::Pong>) {
                    writer.write(m.value);
                } else {
                    // This branch covers every remaining alternative, so a new alternative without
                    // a `reason` member fails to compile here.
                    writer.write(m.reason);  // joinDeclined, refused, kick, sessionEnded
                }
            },
            message.payload);
    } catch (const WireError&) {
        return {};
    }
    return std::move(writer).takeBytes();
}

SessionMessage decodeSessionMessage(std::span<const std::uint8_t> bytes) {
    // The size is checked before any byte is parsed, so an oversized message is refused without
    // being read.
    if (bytes.size() > static_cast<std::size_t>(WireProtocol::maxSessionMessageSize)) {
        throw WireError::malformed("session message size");
    }
    ByteReader reader(bytes);
    const MessageKind kind = readHeader(reader);
    // A game packet kind is refused here with the same error the switch's fallthrough gives.
    if (isGamePacketKind(kind)) {
        throw WireError::malformed("game packet on the session channel");
    }
    auto message = [&]() -> SessionMessage {
        switch (kind) {
        case MessageKind::hello:
            return SessionMessage::Hello{reader.readString()};
        case MessageKind::joinPending:
            return SessionMessage::JoinPending{reader.readString()};
        case MessageKind::joinAccepted:
            return SessionMessage::JoinAccepted{readGrant(reader)};
        case MessageKind::joinDeclined:
            return SessionMessage::JoinDeclined{reader.readString()};
        case MessageKind::refused:
            return SessionMessage::Refused{reader.readString()};
        case MessageKind::roster:
            return SessionMessage::RosterUpdate{readRoster(reader)};
        case MessageKind::leave:
            return SessionMessage::Leave{};
        case MessageKind::kick:
            return SessionMessage::Kick{reader.readString()};
        case MessageKind::sessionEnded:
            return SessionMessage::SessionEnded{reader.readString()};
        case MessageKind::ping:
            return SessionMessage::Ping{reader.readUInt32()};
        case MessageKind::pong:
            return SessionMessage::Pong{reader.readUInt32()};
        case MessageKind::command:
        case MessageKind::snapshot:
            break;
        }
        // Reached only for the two game packet kinds, which the check above already refuses.
        throw WireError::malformed("game packet on the session channel");
    }();
    // The whole message must be used up: a valid body followed by extra bytes is still refused.
    if (!reader.isAtEnd()) {
        throw WireError::malformed("trailing bytes");
    }
    return message;
}

}  // namespace WireCodec
}  // namespace rf
