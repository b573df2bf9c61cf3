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

#include "TankNetworking/ByteReader.hpp"
#include "TankNetworking/ByteWriter.hpp"
#include "TankNetworking/CommandQuantizer.hpp"
#include "TankNetworking/WireError.hpp"
#include "TankNetworking/WireProtocol.hpp"
#include "TankNetworking/WireValidation.hpp"
#include "TankSimulation/Arena.hpp"
#include "TankSimulation/MatchRules.hpp"
#include "TankSimulation/Tank.hpp"
#include "TankSimulation/TankCommand.hpp"
#include "TankSimulation/TankTuning.hpp"
#include "TankSimulation/World.hpp"
#include "TankSimulation/WorldEvent.hpp"

namespace rf {

namespace {

// A received turret delta this large is no mouse movement of one tick.
constexpr float maxTurretDelta = 100.0f;
constexpr std::uint32_t floatExponentBits = 0x7F80'0000u;
constexpr std::uint8_t lifeAlive = 0;
constexpr std::uint8_t lifeDestroyed = 1;
constexpr std::uint8_t phasePlaying = 0;
constexpr std::uint8_t phaseOver = 1;
constexpr std::size_t maxCountByte = 255;

template <typename Field>
Field clampTo(std::int64_t value) {
    return static_cast<Field>(
        std::clamp<std::int64_t>(value, 0, std::numeric_limits<Field>::max()));
}

std::uint32_t low32(std::int64_t value) { return static_cast<std::uint32_t>(value); }

void writeVector(ByteWriter& writer, Vec2 v) {
    writer.write(v.x);
    writer.write(v.y);
}

void writeWinner(ByteWriter& writer, const std::optional<TankID>& winner) {
    writer.write(winner.has_value());
    if (winner) {
        writer.write(*winner);
    }
}

std::optional<TankID> readWinner(ByteReader& reader) {
    if (!reader.readBool()) {
        return std::nullopt;
    }
    return TankID{reader.readUInt8()};
}

TankID readTankID(ByteReader& reader) { return TankID{reader.readUInt8()}; }
ShellID readShellID(ByteReader& reader) { return ShellID{reader.readUInt32()}; }

Shell readShell(ByteReader& reader) {
    Shell shell;
    shell.id = readShellID(reader);
    shell.owner = readTankID(reader);
    shell.position = reader.readVector();
    shell.velocity = reader.readVector();
    shell.age = reader.readFloat();
    return shell;
}

}  // namespace

// Writers

void ByteWriter::write(TankID id) {
    if (!TankID::validRange.contains(id.rawValue)) {
        throw WireError::malformed("tank id out of range");
    }
    write(static_cast<std::uint8_t>(id.rawValue));
}

void ByteWriter::write(const TankCommand& command) {
    write(command.fire);
    for (float control : {command.throttle, command.steer, command.turretRate}) {
        // The quantised value times 127 gives back its step exactly.
        const auto step =
            static_cast<std::int8_t>(std::round(CommandQuantizer::quantize(control) * 127.0f));
        write(static_cast<std::uint8_t>(step));
    }
    write(command.turretDelta);
}

void ByteWriter::write(const Tank& tank) {
    write(tank.id);
    write(clampTo<std::uint8_t>(tank.team));
    writeVector(*this, tank.position);
    write(tank.hullHeading);
    write(tank.turretHeading);
    write(tank.speed);
    write(tank.fireCooldown);
    write(clampTo<std::uint8_t>(tank.health));
    const auto countdown = tank.respawnIn();
    write(countdown ? lifeDestroyed : lifeAlive);
    write(countdown.value_or(0.0f));
    write(tank.protection);
    write(clampTo<std::uint16_t>(tank.kills));
    write(clampTo<std::uint16_t>(tank.deaths));
}

void ByteWriter::write(const Shell& shell) {
    write(low32(shell.id.rawValue));
    write(shell.owner);
    writeVector(*this, shell.position);
    writeVector(*this, shell.velocity);
    write(shell.age);
}

void ByteWriter::write(const MatchPhase& phase) {
    if (const auto* over = std::get_if<MatchPhase::Over>(&phase.value)) {
        write(phaseOver);
        writeWinner(*this, over->winner);
    } else {
        write(phasePlaying);
    }
}

void ByteWriter::write(const WorldEvent& event) {
    write(static_cast<std::uint8_t>(event.index()));
    std::visit(
        [this](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, WorldEvent::ShellFired>) {
                write(low32(e.shell.rawValue));
                write(e.by);
            } else if constexpr (std::is_same_v<E, WorldEvent::ShellImpact>) {
                write(low32(e.shell.rawValue));
                writeVector(*this, e.position);
                writeVector(*this, e.normal);
            } else if constexpr (std::is_same_v<E, WorldEvent::ShellHitTank>) {
                write(low32(e.shell.rawValue));
                write(e.tank);
                writeVector(*this, e.position);
            } else if constexpr (std::is_same_v<E, WorldEvent::ShellExpired>) {
                write(low32(e.shell.rawValue));
            } else if constexpr (std::is_same_v<E, WorldEvent::TankDamaged>) {
                write(e.tank);
                write(e.by);
                write(clampTo<std::uint8_t>(e.remainingHealth));
            } else if constexpr (std::is_same_v<E, WorldEvent::TankDestroyed>) {
                write(e.tank);
                write(e.by);
            } else if constexpr (std::is_same_v<E, WorldEvent::TankRespawned>) {
                write(e.tank);
            } else {
                static_assert(std::is_same_v<E, WorldEvent::MatchEnded>);
                writeWinner(*this, e.winner);
            }
        },
        event.payload);
}

void ByteWriter::write(const Arena& arena) {
    writeVector(*this, arena.size);
    write(arena.wallHeight);
    if (arena.obstacles.size() > maxCountByte || arena.spawnPoints.size() > maxCountByte) {
        throw WireError::malformed("arena too large");
    }
    write(static_cast<std::uint8_t>(arena.obstacles.size()));
    for (const Obstacle& obstacle : arena.obstacles) {
        write(clampTo<std::uint16_t>(obstacle.id));
        write(static_cast<std::uint8_t>(obstacle.shape));
        writeVector(*this, obstacle.center);
        write(obstacle.size.x);
        write(obstacle.size.y);
        write(obstacle.size.z);
        write(obstacle.yaw);
    }
    write(static_cast<std::uint8_t>(arena.spawnPoints.size()));
    for (const SpawnPoint& spawn : arena.spawnPoints) {
        writeVector(*this, spawn.position);
        write(spawn.heading);
    }
}

void ByteWriter::write(const TankTuning& tuning) {
    for (float value :
         {tuning.maxForwardSpeed, tuning.maxReverseSpeed, tuning.acceleration, tuning.braking,
          tuning.hullTurnRate, tuning.turretTurnRate, tuning.collisionRadius, tuning.barrelLength,
          tuning.barrelHeight, tuning.shellSpeed, tuning.shellLifetime, tuning.fireInterval}) {
        write(value);
    }
    write(clampTo<std::uint8_t>(tuning.maxHealth));
    write(clampTo<std::uint8_t>(tuning.shellDamage));
    write(tuning.respawnDelay);
    write(tuning.spawnProtection);
}

void ByteWriter::write(const MatchRules& rules) {
    write(clampTo<std::uint16_t>(rules.killTarget));
    write(rules.timeLimit);
}

void ByteWriter::writeSnapshotHeadAndTanks(const WorldSnapshot& snapshot) {
    if (snapshot.tanks.size() > static_cast<std::size_t>(WireProtocol::maxTanks)) {
        throw WireError::unsupportedTankCount(static_cast<std::int64_t>(snapshot.tanks.size()));
    }
    write(static_cast<std::uint32_t>(snapshot.tick));
    write(snapshot.elapsed);
    write(snapshot.phase);
    write(clampTo<std::uint16_t>(snapshot.round));
    write(low32(snapshot.nextShellID));
    write(static_cast<std::uint8_t>(snapshot.tanks.size()));
    for (const Tank& tank : snapshot.tanks) {
        write(tank);
    }
}

void ByteWriter::write(const WorldSnapshot& snapshot) {
    writeSnapshotHeadAndTanks(snapshot);
    const std::size_t count =
        std::min(snapshot.shells.size(), static_cast<std::size_t>(WireProtocol::shellsPerSnapshot));
    write(static_cast<std::uint8_t>(count));
    for (auto shell = snapshot.shells.end() - static_cast<std::ptrdiff_t>(count);
         shell != snapshot.shells.end(); ++shell) {
        write(*shell);
    }
}

// Readers

Vec2 ByteReader::readVector() {
    const float x = readFloat();
    const float y = readFloat();
    return {x, y};
}

TankCommand ByteReader::readTankCommand() {
    const std::uint8_t fire = readUInt8();
    std::int8_t controls[3];
    for (auto& control : controls) {
        control = static_cast<std::int8_t>(readUInt8());
    }
    const std::uint32_t deltaBits = readUInt32();
    if ((deltaBits & floatExponentBits) == floatExponentBits) {
        throw WireError::malformed("non-finite float");
    }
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
    if (std::fabs(command.turretDelta) >= maxTurretDelta) {
        throw WireError::malformed("turret delta");
    }
    command.fire = fire == 1;
    return command;
}

Tank ByteReader::readTank() {
    Tank tank;
    tank.id = readTankID(*this);
    tank.team = readUInt8();
    tank.position = readVector();
    tank.hullHeading = readFloat();
    tank.turretHeading = readFloat();
    tank.speed = readFloat();
    tank.fireCooldown = readFloat();
    tank.health = readUInt8();
    const std::uint8_t life = readUInt8();
    const float countdown = readFloat();
    if (life == lifeAlive) {
        if (countdown != 0.0f) {
            throw WireError::malformed("alive respawn countdown");
        }
        tank.life = LifeState::alive();
    } else if (life == lifeDestroyed) {
        tank.life = LifeState::destroyed(countdown);
    } else {
        throw WireError::malformed("life state");
    }
    tank.protection = readFloat();
    tank.kills = readUInt16();
    tank.deaths = readUInt16();
    WireCodec::validate(tank);
    return tank;
}

MatchPhase ByteReader::readMatchPhase() {
    switch (readUInt8()) {
    case phasePlaying:
        return MatchPhase::playing();
    case phaseOver:
        return MatchPhase::over(readWinner(*this));
    default:
        throw WireError::malformed("phase");
    }
}

WorldSnapshot ByteReader::readWorldSnapshot() {
    WorldSnapshot snapshot;
    snapshot.tick = readUInt32();
    snapshot.elapsed = readFloat();
    snapshot.phase = readMatchPhase();
    snapshot.round = readUInt16();
    snapshot.nextShellID = readUInt32();
    const std::uint8_t tankCount = readUInt8();
    if (tankCount > WireProtocol::maxTanks) {
        throw WireError::unsupportedTankCount(tankCount);
    }
    snapshot.tanks.reserve(tankCount);
    for (int i = 0; i < tankCount; ++i) {
        snapshot.tanks.push_back(readTank());
    }
    const std::uint8_t shellCount = readUInt8();
    if (shellCount > WireProtocol::shellsPerSnapshot) {
        throw WireError::malformed("shell count");
    }
    snapshot.shells.reserve(shellCount);
    for (int i = 0; i < shellCount; ++i) {
        snapshot.shells.push_back(readShell(*this));
        WireCodec::validate(snapshot.shells.back());
    }
    WireCodec::validate(snapshot);
    return snapshot;
}

Arena ByteReader::readArena() {
    Arena arena;
    arena.size = readVector();
    arena.wallHeight = readFloat();
    const std::uint8_t obstacleCount = readUInt8();
    arena.obstacles.reserve(obstacleCount);
    for (int i = 0; i < obstacleCount; ++i) {
        Obstacle obstacle;
        obstacle.id = readUInt16();
        const std::uint8_t shape = readUInt8();
        if (shape > static_cast<std::uint8_t>(Obstacle::Shape::pyramid)) {
            throw WireError::malformed("obstacle shape");
        }
        obstacle.shape = static_cast<Obstacle::Shape>(shape);
        obstacle.center = readVector();
        obstacle.size.x = readFloat();
        obstacle.size.y = readFloat();
        obstacle.size.z = readFloat();
        obstacle.yaw = readFloat();
        arena.obstacles.push_back(obstacle);
    }
    const std::uint8_t spawnCount = readUInt8();
    if (spawnCount == 0) {
        throw WireError::malformed("arena has no spawn points");
    }
    arena.spawnPoints.reserve(spawnCount);
    for (int i = 0; i < spawnCount; ++i) {
        SpawnPoint spawn;
        spawn.position = readVector();
        spawn.heading = readFloat();
        arena.spawnPoints.push_back(spawn);
    }
    WireCodec::validate(arena);
    return arena;
}

TankTuning ByteReader::readTankTuning() {
    TankTuning tuning;
    for (float* field : {&tuning.maxForwardSpeed, &tuning.maxReverseSpeed, &tuning.acceleration,
                         &tuning.braking, &tuning.hullTurnRate, &tuning.turretTurnRate,
                         &tuning.collisionRadius, &tuning.barrelLength, &tuning.barrelHeight,
                         &tuning.shellSpeed, &tuning.shellLifetime, &tuning.fireInterval}) {
        *field = readFloat();
    }
    tuning.maxHealth = readUInt8();
    tuning.shellDamage = readUInt8();
    tuning.respawnDelay = readFloat();
    tuning.spawnProtection = readFloat();
    WireCodec::validate(tuning);
    return tuning;
}

WorldEvent ByteReader::readWorldEvent() {
    switch (readUInt8()) {
    case 0: {
        const ShellID shell = readShellID(*this);
        return WorldEvent::ShellFired{shell, readTankID(*this)};
    }
    case 1: {
        const ShellID shell = readShellID(*this);
        const Vec2 position = readVector();
        return WorldEvent::ShellImpact{shell, position, readVector()};
    }
    case 2: {
        const ShellID shell = readShellID(*this);
        const TankID tank = readTankID(*this);
        return WorldEvent::ShellHitTank{shell, tank, readVector()};
    }
    case 3:
        return WorldEvent::ShellExpired{readShellID(*this)};
    case 4: {
        const TankID tank = readTankID(*this);
        const TankID by = readTankID(*this);
        return WorldEvent::TankDamaged{tank, by, readUInt8()};
    }
    case 5: {
        const TankID tank = readTankID(*this);
        return WorldEvent::TankDestroyed{tank, readTankID(*this)};
    }
    case 6:
        return WorldEvent::TankRespawned{readTankID(*this)};
    case 7:
        return WorldEvent::MatchEnded{readWinner(*this)};
    default:
        throw WireError::malformed("event kind");
    }
}

}  // namespace rf
