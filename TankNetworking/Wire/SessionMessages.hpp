#pragma once

// The messages host and client exchange on the stream channel, the players and rosters
// they carry, and the join grant. Byte forms are in SessionMessages.cpp.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "TankNetworking/Wire/ByteReader.hpp"
#include "TankNetworking/Wire/ByteWriter.hpp"
#include "TankNetworking/Wire/WireProtocol.hpp"
#include "TankSimulation/Arena.hpp"
#include "TankSimulation/MatchRules.hpp"
#include "TankSimulation/Tank.hpp"
#include "TankSimulation/TankTuning.hpp"
#include "TankSimulation/World.hpp"

namespace rf {

struct Player {
    enum class Kind : std::uint8_t { host = 0, remote = 1, bot = 2 };

    // The kind of a raw value, or nothing above 2.
    static std::optional<Kind> kindFromRawValue(std::uint8_t raw);

    TankID id;
    std::string name;
    std::int64_t team = 0;  // the host gives every tank its own id as its team
    Kind kind = Kind::host;

    bool operator==(const Player&) const = default;
};

struct Roster {
    std::vector<Player> players;  // ascending tank id

    Roster() = default;
    // Sorts by tank id; players with the same id keep their given order.
    explicit Roster(std::vector<Player> players);

    // The first player with that id, or nothing.
    std::optional<Player> player(TankID id) const;
    // Players that are not bots.
    std::int64_t humanPlayerCount() const;

    bool operator==(const Roster&) const = default;
};

// Everything a host gives a client it accepts.
struct JoinGrant {
    TankID tankID;
    std::int64_t team = 0;
    std::uint32_t token = 0;    // carried by every datagram of this client; never 0
    std::uint16_t udpPort = 0;  // the host's datagram port; never 0
    std::uint32_t sessionID = 0;
    std::string hostName;
    Arena arena;
    TankTuning tuning;
    MatchRules rules;
    WorldSnapshot snapshot;
    Roster roster;  // everyone in the match, the new player included

    bool operator==(const JoinGrant&) const = default;
};

struct SessionMessage {
    struct Hello {
        std::string playerName;
        bool operator==(const Hello&) const = default;
    };
    struct JoinPending {
        std::string hostName;
        bool operator==(const JoinPending&) const = default;
    };
    struct JoinAccepted {
        JoinGrant grant;
        bool operator==(const JoinAccepted&) const = default;
    };
    struct JoinDeclined {
        std::string reason;
        bool operator==(const JoinDeclined&) const = default;
    };
    // The connection is refused and closed.
    struct Refused {
        std::string reason;
        bool operator==(const Refused&) const = default;
    };
    struct RosterUpdate {
        Roster roster;
        bool operator==(const RosterUpdate&) const = default;
    };
    struct Leave {
        bool operator==(const Leave&) const = default;
    };
    struct Kick {
        std::string reason;
        bool operator==(const Kick&) const = default;
    };
    struct SessionEnded {
        std::string reason;
        bool operator==(const SessionEnded&) const = default;
    };
    // The client's clock in whole milliseconds, low 32 bits.
    struct Ping {
        std::uint32_t value = 0;
        bool operator==(const Ping&) const = default;
    };
    // Carries the ping's value back unchanged.
    struct Pong {
        std::uint32_t value = 0;
        bool operator==(const Pong&) const = default;
    };

    // In kind-code order: alternative i has code i + 1.
    using Payload = std::variant<Hello, JoinPending, JoinAccepted, JoinDeclined, Refused,
                                 RosterUpdate, Leave, Kick, SessionEnded, Ping, Pong>;
    static_assert(std::variant_size_v<Payload> == static_cast<std::size_t>(MessageKind::pong));

    Payload payload;

    template <typename Case, typename = std::enable_if_t<std::is_constructible_v<Payload, Case>>>
    SessionMessage(Case c) : payload(std::move(c)) {}

    MessageKind kind() const { return static_cast<MessageKind>(payload.index() + 1); }
    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&payload);
    }

    bool operator==(const SessionMessage&) const = default;
};

namespace WireCodec {

// The message with its header. Never throws: a body that cannot be written (a tank id
// outside 0...255, a grant snapshot of more than 32 tanks) gives an empty array.
std::vector<std::uint8_t> encode(const SessionMessage& message);

// Refuses anything but one whole, valid session message of at most 1 MiB.
SessionMessage decodeSessionMessage(std::span<const std::uint8_t> bytes);

// The roster form: count (255 at most; more players are not written), then per player id,
// name, team clamped to 0...255 and kind. Throws for an id outside 0...255.
void write(const Roster& roster, ByteWriter& writer);
// Reads, sorts and checks a roster.
Roster readRoster(ByteReader& reader);

// At most 32 players, unique ids, at most one host.
void validate(const Roster& roster);
// Token and port, the tank fits the arena, the roster matches the snapshot, then the
// client snapshot check for the granted tank.
void validate(const JoinGrant& grant);

}  // namespace WireCodec
}  // namespace rf
