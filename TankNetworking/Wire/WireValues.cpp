// Simulation values on the wire. u8/u16/u32 are unsigned little-endian, i8 two's
// complement, f32 a raw IEEE-754 pattern (readers refuse infinities and NaNs), bool one
// byte 0 or 1, vector two f32 (x, y). Writers clamp counters and teams into their field and
// keep the low 32 bits of shell ids and ticks; they refuse a tank id outside 0...255.
//
// tank id   u8
// command   8 bytes: fire u8 (0/1), throttle i8, steer i8, turretRate i8 (step n, value
//           n/127, never -128), turretDelta f32 (not quantised, |v| < 100 when read)
// tank      40 bytes: id u8, team u8, position vector, hullHeading f32, turretHeading f32,
//           speed f32, fireCooldown f32, health u8, life u8 (0 alive, 1 destroyed),
//           respawn countdown f32 (0 when alive), protection f32, kills u16, deaths u16
// shell     25 bytes: id u32, owner u8, position vector, velocity vector, age f32
// phase     u8 0 playing | u8 1 over, bool has winner, [winner u8]
// snapshot  tick u32, elapsed f32, phase, round u16, nextShellID u32, tank count u8
//           (<= 32), tanks, shell count u8 (<= 48), shells (the newest 48)
// arena     size vector, wallHeight f32, obstacle count u8, obstacles of 27 bytes: id u16,
//           shape u8 (0 box, 1 ramp, 2 pyramid), center vector, size f32 x y z, yaw f32;
//           spawn count u8 (>= 1), spawn points of 12 bytes: position vector, heading f32
// tuning    58 bytes: maxForwardSpeed, maxReverseSpeed, acceleration, braking,
//           hullTurnRate, turretTurnRate, collisionRadius, barrelLength, barrelHeight,
//           shellSpeed, shellLifetime, fireInterval as f32; maxHealth u8, shellDamage u8;
//           respawnDelay f32, spawnProtection f32
// rules     6 bytes: killTarget u16, timeLimit f32
// event     case u8 (0...7), then: 0 shellFired shell u32, by u8 | 1 shellImpact shell
//           u32, position, normal | 2 shellHitTank shell u32, tank u8, position |
//           3 shellExpired shell u32 | 4 tankDamaged tank u8, by u8, remaining health u8 |
//           5 tankDestroyed tank u8, by u8 | 6 tankRespawned tank u8 | 7 matchEnded bool
//           has winner, [winner u8]

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>

#include "TankNetworking/Wire/WireValues.hpp"

#include "TankNetworking/Wire/ByteReader.hpp"
#include "TankNetworking/Wire/ByteWriter.hpp"
#include "TankNetworking/Wire/CommandQuantizer.hpp"
#include "TankNetworking/Wire/WireError.hpp"
#include "TankNetworking/Wire/WireProtocol.hpp"
#include "TankNetworking/Wire/WireValidation.hpp"
#include "TankSimulation/Arena.hpp"
#include "TankSimulation/MatchRules.hpp"
#include "TankSimulation/Tank.hpp"
#include "TankSimulation/TankCommand.hpp"
#include "TankSimulation/TankTuning.hpp"
#include "TankSimulation/World.hpp"
#include "TankSimulation/WorldEvent.hpp"

namespace rf::WireValues {

namespace {

// A received turret delta this large is no mouse movement of one tick.
constexpr float maxTurretDelta = 100.0f;
// This is the IEEE-754 single-precision exponent mask. A pattern with every exponent bit set is an
// infinity or a NaN.
constexpr std::uint32_t floatExponentBits = 0x7F80'0000u;
// These are the only life-byte values; readTank refuses any other.
constexpr std::uint8_t lifeAlive = 0;
constexpr std::uint8_t lifeDestroyed = 1;
// These are the values of the first phase byte; readMatchPhase refuses any other.
constexpr std::uint8_t phasePlaying = 0;
constexpr std::uint8_t phaseOver = 1;
// The largest obstacle or spawn-point count that fits the arena's u8 count fields.
constexpr std::size_t maxCountByte = 255;

// Clamps into 0 up to the field type's maximum before narrowing, so a team of -1 is written as 0
// and a kill count of 70000 as 65535.
template <typename Field>
Field clampTo(std::int64_t value) {
    return static_cast<Field>(
        std::clamp<std::int64_t>(value, 0, std::numeric_limits<Field>::max()));
}

// Converting to an unsigned type keeps the low 32 bits, so 4294967301 (2^32 + 5) becomes 5.
std::uint32_t low32(std::int64_t value) { return static_cast<std::uint32_t>(value); }

// Writes x, then y, as raw f32 values, the order readVector reads them in.
void writeVector(ByteWriter& writer, Vec2 v) {
    writer.write(v.x);
    writer.write(v.y);
}

// The presence flag goes first and the id follows only when there is a winner, so no winner costs
// one byte; readWinner reads the same shape.
void writeWinner(ByteWriter& writer, const std::optional<TankID>& winner) {
    writer.write(winner.has_value());
    if (winner) {
        write(writer, *winner);
    }
}

// An absent winner consumes just the flag byte.
std::optional<TankID> readWinner(ByteReader& reader) {
    if (!reader.readBool()) {
        return std::nullopt;
    }
    return TankID{reader.readUInt8()};
}

// Every u8 lies in the writer's 0...255 id range, so no check is made on read.
TankID readTankID(ByteReader& reader) { return TankID{reader.readUInt8()}; }
ShellID readShellID(ByteReader& reader) { return ShellID{reader.readUInt32()}; }

// Reads the fields without checking them; readWorldSnapshot validates each shell right after this
// returns.
Shell readShell(ByteReader& reader) {
    Shell shell;
    shell.id = readShellID(reader);
    shell.owner = readTankID(reader);
    shell.position = readVector(reader);
    shell.velocity = readVector(reader);
    shell.age = reader.readFloat();
    return shell;
}

}  // namespace

// Writers

void write(ByteWriter& writer, TankID id) {
    // The check comes before the u8 cast, which would otherwise turn an id such as 256 into 0.
    if (!TankID::validRange.contains(id.rawValue)) {
        throw WireError::malformed("tank id out of range");
    }
    writer.write(static_cast<std::uint8_t>(id.rawValue));
}

void write(ByteWriter& writer, const TankCommand& command) {
    writer.write(command.fire);
    // A quantised value of -1 becomes step -127, written as byte 0x81, and readTankCommand divides
    // it back to -1.
    for (float control : {command.throttle, command.steer, command.turretRate}) {
        // The quantised value times 127 gives back its step exactly.
        const auto step =
            static_cast<std::int8_t>(std::round(CommandQuantizer::quantize(control) * 127.0f));
        // The signed step is stored as its two's-complement byte; readTankCommand casts it back
        // the same way.
        writer.write(static_cast<std::uint8_t>(step));
    }
    // The delta is sent unquantised, and the reader refuses it when it is non-finite or when |v|
    // >= 100.
    writer.write(command.turretDelta);
}

void write(ByteWriter& writer, const Tank& tank) {
    // Uses the checked TankID writer, so an out-of-range id throws before any byte of this record
    // is written.
    write(writer, tank.id);
    writer.write(clampTo<std::uint8_t>(tank.team));
    writeVector(writer, tank.position);
    writer.write(tank.hullHeading);
    writer.write(tank.turretHeading);
    writer.write(tank.speed);
    writer.write(tank.fireCooldown);
    // Health is clamped into the u8 field, so negative health goes out as 0.
    writer.write(clampTo<std::uint8_t>(tank.health));
    // An alive tank still sends a 0 countdown, which keeps the record at a fixed 40 bytes;
    // readTank requires that 0.
    const auto countdown = tank.respawnIn();
    writer.write(countdown ? lifeDestroyed : lifeAlive);
    writer.write(countdown.value_or(0.0f));
    writer.write(tank.protection);
    writer.write(clampTo<std::uint16_t>(tank.kills));
    writer.write(clampTo<std::uint16_t>(tank.deaths));
}

void write(ByteWriter& writer, const Shell& shell) {
    // Only the low 32 bits of the shell id are sent.
    writer.write(low32(shell.id.rawValue));
    write(writer, shell.owner);
    writeVector(writer, shell.position);
    writeVector(writer, shell.velocity);
    writer.write(shell.age);
}

void write(ByteWriter& writer, const MatchPhase& phase) {
    // The over phase puts the winner flag and optional id after its byte; the playing phase is a
    // single byte.
    if (const auto* over = std::get_if<MatchPhase::Over>(&phase.value)) {
        writer.write(phaseOver);
        writeWinner(writer, over->winner);
    } else {
        writer.write(phasePlaying);
    }
}

void write(ByteWriter& writer, const WorldEvent& event) {
    // The case byte is event.index(), so the wire numbering follows the order of WorldEvent's
    // alternatives, and readWorldEvent's labels 0...7 must keep that same order.
    writer.write(static_cast<std::uint8_t>(event.index()));
    std::visit(
        [&writer](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            // Each branch writes its fields in the order readWorldEvent reads them back.
            if constexpr (std::is_same_v<E, WorldEvent::ShellFired>) {
                writer.write(low32(e.shell.rawValue));
                write(writer, e.by);
            } else if constexpr (std::is_same_v<E, WorldEvent::ShellImpact>) {
                writer.write(low32(e.shell.rawValue));
                writeVector(writer, e.position);
                writeVector(writer, e.normal);
            } else if constexpr (std::is_same_v<E, WorldEvent::ShellHitTank>) {
                writer.write(low32(e.shell.rawValue));
                write(writer, e.tank);
                writeVector(writer, e.position);
            } else if constexpr (std::is_same_v<E, WorldEvent::ShellExpired>) {
                writer.write(low32(e.shell.rawValue));
            } else if constexpr (std::is_same_v<E, WorldEvent::TankDamaged>) {
                write(writer, e.tank);
                write(writer, e.by);
                // Remaining health is clamped into u8, so a negative value goes out as 0.
                writer.write(clampTo<std::uint8_t>(e.remainingHealth));
            } else if constexpr (std::is_same_v<E, WorldEvent::TankDestroyed>) {
                write(writer, e.tank);
                write(writer, e.by);
            } else if constexpr (std::is_same_v<E, WorldEvent::TankRespawned>) {
                write(writer, e.tank);
            } else {
                // This static_assert turns a new WorldEvent alternative into a compile error until
                // it gets its own branch.
                static_assert(std::is_same_v<E, WorldEvent::MatchEnded>);
                writeWinner(writer, e.winner);
            }
        },
        event.payload);
}

void write(ByteWriter& writer, const Arena& arena) {
    writeVector(writer, arena.size);
    writer.write(arena.wallHeight);
    // Both counts must fit their u8 fields, so 256 obstacles throws instead of wrapping to 0.
    if (arena.obstacles.size() > maxCountByte || arena.spawnPoints.size() > maxCountByte) {
        throw WireError::malformed("arena too large");
    }
    writer.write(static_cast<std::uint8_t>(arena.obstacles.size()));
    for (const Obstacle& obstacle : arena.obstacles) {
        // The id is clamped into u16, so negative ids go out as 0 and ids above 65535 go out as
        // 65535.
        writer.write(clampTo<std::uint16_t>(obstacle.id));
        // The enum value is the byte, and readArena accepts only values up to pyramid.
        writer.write(static_cast<std::uint8_t>(obstacle.shape));
        writeVector(writer, obstacle.center);
        writer.write(obstacle.size.x);
        writer.write(obstacle.size.y);
        writer.write(obstacle.size.z);
        writer.write(obstacle.yaw);
    }
    writer.write(static_cast<std::uint8_t>(arena.spawnPoints.size()));
    for (const SpawnPoint& spawn : arena.spawnPoints) {
        writeVector(writer, spawn.position);
        writer.write(spawn.heading);
    }
}

void write(ByteWriter& writer, const TankTuning& tuning) {
    // These are the same twelve floats, in the same order, as readTankTuning's field list.
    // Changing one side alone shifts every later field.
    for (float value :
         {tuning.maxForwardSpeed, tuning.maxReverseSpeed, tuning.acceleration, tuning.braking,
          tuning.hullTurnRate, tuning.turretTurnRate, tuning.collisionRadius, tuning.barrelLength,
          tuning.barrelHeight, tuning.shellSpeed, tuning.shellLifetime, tuning.fireInterval}) {
        writer.write(value);
    }
    // Twelve f32 values, two u8 values and two more f32 values give 48 + 2 + 8 = 58 bytes; health
    // values above 255 go out as 255.
    writer.write(clampTo<std::uint8_t>(tuning.maxHealth));
    writer.write(clampTo<std::uint8_t>(tuning.shellDamage));
    writer.write(tuning.respawnDelay);
    writer.write(tuning.spawnProtection);
}

void write(ByteWriter& writer, const MatchRules& rules) {
    // A negative kill target goes out as 0, and the time limit is sent as a raw f32.
    writer.write(clampTo<std::uint16_t>(rules.killTarget));
    writer.write(rules.timeLimit);
}

void writeSnapshotHeadAndTanks(ByteWriter& writer, const WorldSnapshot& snapshot) {
    // This is checked before any byte is written, so a snapshot with too many tanks leaves the
    // writer untouched, and the error carries the count.
    if (snapshot.tanks.size() > static_cast<std::size_t>(WireProtocol::maxTanks)) {
        throw WireError::unsupportedTankCount(static_cast<std::int64_t>(snapshot.tanks.size()));
    }
    // The tick keeps its low 32 bits, as low32 does.
    writer.write(static_cast<std::uint32_t>(snapshot.tick));
    writer.write(snapshot.elapsed);
    write(writer, snapshot.phase);
    writer.write(clampTo<std::uint16_t>(snapshot.round));
    writer.write(low32(snapshot.nextShellID));
    // This cast cannot wrap, because the count was already limited to maxTanks (32).
    writer.write(static_cast<std::uint8_t>(snapshot.tanks.size()));
    for (const Tank& tank : snapshot.tanks) {
        write(writer, tank);
    }
}

void write(ByteWriter& writer, const WorldSnapshot& snapshot) {
    writeSnapshotHeadAndTanks(writer, snapshot);
    // With 50 shells, count is 48 and the loop starts at index 2, skipping the first two; with 5
    // shells, all five are sent.
    const std::size_t count =
        std::min(snapshot.shells.size(), static_cast<std::size_t>(WireProtocol::shellsPerSnapshot));
    writer.write(static_cast<std::uint8_t>(count));
    for (auto shell = snapshot.shells.end() - static_cast<std::ptrdiff_t>(count);
         shell != snapshot.shells.end(); ++shell) {
        write(writer, *shell);
    }
}

// Readers

Vec2 readVector(ByteReader& reader) {
    // x is read before y, the order writeVector writes them in.
    const float x = reader.readFloat();
    const float y = reader.readFloat();
    return {x, y};
}

// All 8 bytes are consumed before any check, so a failing command still leaves the reader past the
// whole command.
TankCommand readTankCommand(ByteReader& reader) {
    const std::uint8_t fire = reader.readUInt8();
    std::int8_t controls[3];
    for (auto& control : controls) {
        control = static_cast<std::int8_t>(reader.readUInt8());
    }
    const std::uint32_t deltaBits = reader.readUInt32();
    // Tested on the raw bits before bit_cast, so no non-finite value ever becomes a float here.
    if ((deltaBits & floatExponentBits) == floatExponentBits) {
        throw WireError::malformed("non-finite float");
    }
    // fire must be exactly 0 or 1; any other byte fails before the controls are decoded.
    if (fire > 1) {
        throw WireError::malformed("command controls");
    }
    TankCommand command;
    float* fields[] = {&command.throttle, &command.steer, &command.turretRate};
    for (int i = 0; i < 3; ++i) {
        *fields[i] = static_cast<float>(controls[i]) / 127.0f;
        if (std::fabs(*fields[i]) > 1.0f) {
            throw WireError::malformed("command controls");
        }
    }
    command.turretDelta = std::bit_cast<float>(deltaBits);
    // This bound is strict, so a delta of exactly 100 fails, unlike the inclusive bounds in
    // WireCodec::validate.
    if (std::fabs(command.turretDelta) >= maxTurretDelta) {
        throw WireError::malformed("turret delta");
    }
    command.fire = fire == 1;
    return command;
}

Tank readTank(ByteReader& reader) {
    Tank tank;
    // Fields are read in the fixed 40-byte order that write(Tank) produces.
    tank.id = readTankID(reader);
    tank.team = reader.readUInt8();
    tank.position = readVector(reader);
    tank.hullHeading = reader.readFloat();
    tank.turretHeading = reader.readFloat();
    tank.speed = reader.readFloat();
    tank.fireCooldown = reader.readFloat();
    tank.health = reader.readUInt8();
    const std::uint8_t life = reader.readUInt8();
    const float countdown = reader.readFloat();
    if (life == lifeAlive) {
        // The comparison is between floats, so -0.0 counts as zero and passes.
        if (countdown != 0.0f) {
            throw WireError::malformed("alive respawn countdown");
        }
        tank.life = LifeState::alive();
    } else if (life == lifeDestroyed) {
        // The countdown is range-checked only by the validate call at the end, which also requires
        // health 0.
        tank.life = LifeState::destroyed(countdown);
    } else {
        throw WireError::malformed("life state");
    }
    tank.protection = reader.readFloat();
    tank.kills = reader.readUInt16();
    tank.deaths = reader.readUInt16();
    // This runs after the whole record is consumed, so bounds and the life and health consistency
    // are checked on complete tanks.
    WireCodec::validate(tank);
    return tank;
}

MatchPhase readMatchPhase(ByteReader& reader) {
    switch (reader.readUInt8()) {
    case phasePlaying:
        return MatchPhase::playing();
    case phaseOver:
        // readWinner reads the flag and optional id that follow the over byte.
        return MatchPhase::over(readWinner(reader));
    default:
        throw WireError::malformed("phase");
    }
}

// Wraps the in-place reader below for callers without a snapshot to reuse.
WorldSnapshot readWorldSnapshot(ByteReader& reader) {
    WorldSnapshot snapshot;
    readWorldSnapshot(reader, snapshot);
    return snapshot;
}

// Clearing first lets a caller reuse one snapshot and its vector capacity across packets. If a
// read throws, the snapshot holds only what was read before the failure.
void readWorldSnapshot(ByteReader& reader, WorldSnapshot& snapshot) {
    snapshot.tanks.clear();
    snapshot.shells.clear();
    snapshot.tick = reader.readUInt32();
    snapshot.elapsed = reader.readFloat();
    snapshot.phase = readMatchPhase(reader);
    snapshot.round = reader.readUInt16();
    snapshot.nextShellID = reader.readUInt32();
    const std::uint8_t tankCount = reader.readUInt8();
    // A count of 33 or more fails with unsupportedTankCount carrying the count, before any tank is
    // read or space reserved.
    if (tankCount > WireProtocol::maxTanks) {
        throw WireError::unsupportedTankCount(tankCount);
    }
    snapshot.tanks.reserve(tankCount);
    for (int i = 0; i < tankCount; ++i) {
        snapshot.tanks.push_back(readTank(reader));
    }
    const std::uint8_t shellCount = reader.readUInt8();
    // More than 48 shells fails as malformed, a different case from the tank-count error.
    if (shellCount > WireProtocol::shellsPerSnapshot) {
        throw WireError::malformed("shell count");
    }
    snapshot.shells.reserve(shellCount);
    for (int i = 0; i < shellCount; ++i) {
        snapshot.shells.push_back(readShell(reader));
        // Each shell's own bounds are checked as soon as it is read.
        WireCodec::validate(snapshot.shells.back());
    }
    // Checks that need the complete lists run only after every element is read: unique ids, shell
    // ids below nextShellID, elapsed time and round.
    WireCodec::validate(snapshot);
}

Arena readArena(ByteReader& reader) {
    Arena arena;
    arena.size = readVector(reader);
    arena.wallHeight = reader.readFloat();
    // The only limit on the count is the u8 itself, so up to 255 obstacles of 27 bytes each are
    // read.
    const std::uint8_t obstacleCount = reader.readUInt8();
    arena.obstacles.reserve(obstacleCount);
    for (int i = 0; i < obstacleCount; ++i) {
        Obstacle obstacle;
        obstacle.id = reader.readUInt16();
        const std::uint8_t shape = reader.readUInt8();
        // Shape codes above pyramid are refused before the cast, so the enum never holds an
        // unlisted value.
        if (shape > static_cast<std::uint8_t>(Obstacle::Shape::pyramid)) {
            throw WireError::malformed("obstacle shape");
        }
        obstacle.shape = static_cast<Obstacle::Shape>(shape);
        obstacle.center = readVector(reader);
        obstacle.size.x = reader.readFloat();
        obstacle.size.y = reader.readFloat();
        obstacle.size.z = reader.readFloat();
        obstacle.yaw = reader.readFloat();
        arena.obstacles.push_back(obstacle);
    }
    const std::uint8_t spawnCount = reader.readUInt8();
    // This is refused before any spawn point is read.
    if (spawnCount == 0) {
        throw WireError::malformed("arena has no spawn points");
    }
    arena.spawnPoints.reserve(spawnCount);
    for (int i = 0; i < spawnCount; ++i) {
        SpawnPoint spawn;
        spawn.position = readVector(reader);
        spawn.heading = reader.readFloat();
        arena.spawnPoints.push_back(spawn);
    }
    // Bounds, duplicate obstacle ids and spawn placement are checked only after the whole arena is
    // read.
    WireCodec::validate(arena);
    return arena;
}

TankTuning readTankTuning(ByteReader& reader) {
    TankTuning tuning;
    for (float* field : {&tuning.maxForwardSpeed, &tuning.maxReverseSpeed, &tuning.acceleration,
                         &tuning.braking, &tuning.hullTurnRate, &tuning.turretTurnRate,
                         &tuning.collisionRadius, &tuning.barrelLength, &tuning.barrelHeight,
                         &tuning.shellSpeed, &tuning.shellLifetime, &tuning.fireInterval}) {
        *field = reader.readFloat();
    }
    // These are read as u8, so 0 is possible here; validate refuses it.
    tuning.maxHealth = reader.readUInt8();
    tuning.shellDamage = reader.readUInt8();
    tuning.respawnDelay = reader.readFloat();
    tuning.spawnProtection = reader.readFloat();
    WireCodec::validate(tuning);
    return tuning;
}

WorldEvent readWorldEvent(ByteReader& reader) {
    // A case byte above 7 fails as malformed; the labels follow the alternative order that
    // write(WorldEvent) uses.
    switch (reader.readUInt8()) {
    case 0: {
        // The shell id is read into a local first, so the fields are taken in wire order.
        const ShellID shell = readShellID(reader);
        return WorldEvent::ShellFired{shell, readTankID(reader)};
    }
    case 1: {
        const ShellID shell = readShellID(reader);
        const Vec2 position = readVector(reader);
        return WorldEvent::ShellImpact{shell, position, readVector(reader)};
    }
    case 2: {
        const ShellID shell = readShellID(reader);
        const TankID tank = readTankID(reader);
        return WorldEvent::ShellHitTank{shell, tank, readVector(reader)};
    }
    case 3:
        return WorldEvent::ShellExpired{readShellID(reader)};
    case 4: {
        const TankID tank = readTankID(reader);
        const TankID by = readTankID(reader);
        // Remaining health is taken as written, 0...255, with no check against any tuning.
        return WorldEvent::TankDamaged{tank, by, reader.readUInt8()};
    }
    case 5: {
        const TankID tank = readTankID(reader);
        return WorldEvent::TankDestroyed{tank, readTankID(reader)};
    }
    case 6:
        return WorldEvent::TankRespawned{readTankID(reader)};
    case 7:
        return WorldEvent::MatchEnded{readWinner(reader)};
    default:
        throw WireError::malformed("event kind");
    }
}

}  // namespace rf::WireValues
