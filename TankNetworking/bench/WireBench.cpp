// Time and heap allocations per operation of the wire codec's per-tick paths.

#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "TankNetworking/Sessions/AckTracker.hpp"
#include "TankNetworking/Wire/GamePackets.hpp"
#include "TankNetworking/Wire/SessionMessages.hpp"
#include "TankNetworking/Wire/WireValidation.hpp"
#include "bench/AllocationCounting.hpp"

namespace rf {
namespace {

using bench::AllocationCounter;

// Sets nonzero values on the extra fields, derived from the id. For example, x is id - 16, so -16
// for id 0 and 15 for id 31; kills cycle 0 to 4 and deaths 0 to 2.
Tank busyTank(std::int64_t id) {
    Tank tank(TankID{id}, id, Vec2{static_cast<float>(id) - 16.0f, 3.5f}, 0.75f, 3);
    tank.turretHeading = -1.25f;
    tank.speed = 7.5f;
    tank.fireCooldown = 0.25f;
    tank.protection = 0.5f;
    tank.kills = id % 5;
    tank.deaths = id % 3;
    return tank;
}

// Shell owners are i % tanks, so tanks must be above zero whenever shells are asked for. Shell ids
// run upward from 9000.
WorldSnapshot busySnapshot(std::int64_t tanks, std::int64_t shells) {
    WorldSnapshot snapshot;
    snapshot.tick = 90000;
    snapshot.elapsed = 1500.0f;
    snapshot.round = 3;
    snapshot.nextShellID = 10000;
    for (std::int64_t id = 0; id < tanks; ++id) {
        snapshot.tanks.push_back(busyTank(id));
    }
    for (std::int64_t i = 0; i < shells; ++i) {
        snapshot.shells.emplace_back(ShellID{9000 + i}, TankID{i % tanks}, Vec2{1.0f, 2.0f},
                                     Vec2{45.0f, 0.0f}, 0.5f);
    }
    return snapshot;
}

// Groups of eight consecutive events share a tick, and the last group falls on lastTick. For count
// 300 and lastTick 90000, event 0 gets 90000 - 299/8 = 89963, and event 299 gets 90000.
std::vector<TimedEvent> busyEvents(std::size_t count, std::uint32_t lastTick) {
    std::vector<TimedEvent> events;
    for (std::size_t i = 0; i < count; ++i) {
        const auto tick = static_cast<std::uint32_t>(lastTick - (count - 1 - i) / 8);
        events.push_back(
            TimedEvent{tick, WorldEvent::ShellImpact{ShellID{9000}, {1.0f, 2.0f}, {0.0f, 1.0f}}});
    }
    return events;
}

// A single header that every packet built in this file uses, apart from the per-receiver headers
// in BM_EncodeSnapshotFor31Receivers.
const DatagramHeader header{0xA1B2C3D4u, 100, 99, 0xFFFFFFFFu};

// The heaviest snapshot built here: 32 tanks, 48 shells and 300 shell-impact events, encoded whole
// on each iteration.
void BM_EncodeWorstCaseSnapshotPacket(benchmark::State& state) {
    const GamePacket packet =
        SnapshotPacket{header, 90000, 89999, busySnapshot(32, 48), busyEvents(300, 90000)};
    AllocationCounter counter(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(WireCodec::encode(packet));
    }
}
BENCHMARK(BM_EncodeWorstCaseSnapshotPacket);

// The other heavy end: two tanks leave almost the whole datagram to events, and the
// smallest event (a respawn, 6 bytes with its tick) lets the most of them be tried and fit.
void BM_EncodeFewTanksFullOfEventsSnapshotPacket(benchmark::State& state) {
    // The 300 respawns alternate between tanks 0 and 1. Their ticks are 89990 + i / 32, so 32
    // share each tick and i = 299 lands on 89999.
    std::vector<TimedEvent> events;
    for (std::uint32_t i = 0; i < 300; ++i) {
        events.push_back(TimedEvent{89990 + i / 32, WorldEvent::TankRespawned{TankID{i % 2}}});
    }
    const GamePacket packet = SnapshotPacket{header, 90000, 89999, busySnapshot(2, 0), events};
    std::size_t sent = 0;
    AllocationCounter counter(state);
    for (auto _ : state) {
        const auto bytes = WireCodec::encode(packet);
        // The last encoding's size is kept and reported, which shows how many of the 300 events
        // fitted.
        sent = bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(sent);
}
BENCHMARK(BM_EncodeFewTanksFullOfEventsSnapshotPacket);

// 31 tanks, 4 shells and one shell-hit event fill exactly 1400 bytes.
std::vector<std::uint8_t> fullSnapshotDatagram() {
    // The process aborts unless the encoding is exactly 1400 bytes. If a change to the codec
    // shifts that size, the decode benchmarks stop rather than quietly measure a different
    // payload.
    const auto data = WireCodec::encode(SnapshotPacket{
        header,
        90000,
        89999,
        busySnapshot(31, 48),
        {TimedEvent{89990, WorldEvent::TankRespawned{TankID{0}}},
         TimedEvent{89999, WorldEvent::ShellHitTank{ShellID{9001}, TankID{2}, {1.0f, 2.0f}}}}});
    if (data.size() != 1400) {
        std::abort();
    }
    return data;
}

// Each iteration decodes into a new packet, building its lists from nothing.
void BM_DecodeFullSnapshotPacket(benchmark::State& state) {
    const auto data = fullSnapshotDatagram();
    AllocationCounter counter(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(WireCodec::decodeGamePacket(data));
    }
}
BENCHMARK(BM_DecodeFullSnapshotPacket);

// As a client decodes: into the packet it keeps, reusing its lists.
void BM_DecodeFullSnapshotPacketIntoKeptPacket(benchmark::State& state) {
    const auto data = fullSnapshotDatagram();
    // The first decode fills kept, so the loop decodes into lists that already hold a full
    // snapshot's worth of items.
    GamePacket kept = WireCodec::decodeGamePacket(data);
    AllocationCounter counter(state);
    for (auto _ : state) {
        WireCodec::decodeGamePacket(data, kept);
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_DecodeFullSnapshotPacketIntoKeptPacket);

// One snapshot tick of a host with 31 players: the body encoded once, then each player's
// packet.
void BM_EncodeSnapshotFor31Receivers(benchmark::State& state) {
    // Each iteration encodes the body once, then builds one packet for each of tokens 1 to 31,
    // each with its own header.
    const SnapshotPacket packet{header, 90000, 89999, busySnapshot(32, 48), busyEvents(300, 90000)};
    SnapshotPacketEncoder encoder;
    AllocationCounter counter(state);
    for (auto _ : state) {
        encoder.encodeBody(packet.snapshot, packet.events);
        for (std::uint32_t token = 1; token <= 31; ++token) {
            benchmark::DoNotOptimize(
                encoder.packet(DatagramHeader{token, 100, 99, 0}, 90000, 89999));
        }
    }
}
BENCHMARK(BM_EncodeSnapshotFor31Receivers);

// What the client does with every snapshot datagram: decode with all checks, then check the
// snapshot against its tuning and its own tank.
void BM_DecodeFullSnapshotPacketWithClientCheck(benchmark::State& state) {
    const auto data = fullSnapshotDatagram();
    AllocationCounter counter(state);
    for (auto _ : state) {
        // The result of as<SnapshotPacket>() is dereferenced without a check, which relies on
        // fullSnapshotDatagram always decoding to a snapshot packet.
        const GamePacket packet = WireCodec::decodeGamePacket(data);
        WireCodec::validate(packet.as<SnapshotPacket>()->snapshot, TankTuning::standard, TankID{3},
                            3);
        benchmark::DoNotOptimize(packet);
    }
}
BENCHMARK(BM_DecodeFullSnapshotPacketWithClientCheck);

// Holds the same command three times, for ticks 90001 to 90003.
CommandPacket busyCommandPacket() {
    CommandPacket packet{header, 89997, {}};
    for (std::uint32_t tick = 90001; tick <= 90003; ++tick) {
        packet.commands.push_back(
            TimedCommand{tick, TankCommand{1.0f, -64.0f / 127.0f, 0.0f, 0.01f, true}});
    }
    return packet;
}

void BM_EncodeCommandPacket(benchmark::State& state) {
    const GamePacket packet = busyCommandPacket();
    AllocationCounter counter(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(WireCodec::encodeOrEmpty(packet));
    }
}
BENCHMARK(BM_EncodeCommandPacket);

void BM_DecodeCommandPacket(benchmark::State& state) {
    const auto data = WireCodec::encode(busyCommandPacket());
    AllocationCounter counter(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(WireCodec::decodeGamePacket(data));
    }
}
BENCHMARK(BM_DecodeCommandPacket);

// Builds a join grant with a 255-obstacle arena, a 10-tank snapshot with 20 shells, and a
// 10-player roster, then times only decoding it.
void BM_DecodeJoinGrant255Obstacles(benchmark::State& state) {
    JoinGrant grant;
    grant.tankID = TankID{1};
    grant.team = 1;
    grant.token = 0xA1B2C3D4u;
    grant.udpPort = 50000;
    grant.sessionID = 7;
    grant.hostName = "Host";
    std::vector<Obstacle> obstacles;
    for (int i = 0; i < 255; ++i) {
        Obstacle o;
        o.id = i + 1;
        // Lays obstacles out in a grid 16 wide with 10-unit spacing from -80. For example, i = 0
        // sits at (-80, -80), i = 15 at (70, -80), and i = 254 at (60, 70).
        o.center = {static_cast<float>(i % 16) * 10.0f - 80.0f,
                    static_cast<float>(i / 16) * 10.0f - 80.0f};
        o.size = {4.0f, 3.0f, 4.0f};
        obstacles.push_back(o);
    }
    grant.arena = Arena(Vec2{200.0f, 200.0f}, 4.0f, obstacles,
                        {SpawnPoint{{-90.0f, -90.0f}, 0.0f}, SpawnPoint{{90.0f, 90.0f}, 3.0f}});
    grant.snapshot = busySnapshot(10, 20);
    std::vector<Player> players;
    for (std::int64_t id = 0; id < 10; ++id) {
        // Player 0 is the host, player 1 is remote, and the rest are bots.
        players.push_back(Player{TankID{id}, "Player", id,
                                 id == 0   ? Player::Kind::host
                                 : id == 1 ? Player::Kind::remote
                                           : Player::Kind::bot});
    }
    grant.roster = Roster(players);
    const auto data = WireCodec::encode(SessionMessage::JoinAccepted{grant});
    // An empty encoding aborts the process, so the benchmark never times the decoding of nothing.
    if (data.empty()) {
        std::abort();
    }
    AllocationCounter counter(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(WireCodec::decodeSessionMessage(data));
    }
}
BENCHMARK(BM_DecodeJoinGrant255Obstacles);

// A tracker with a full history, receiving the peer's next datagram each time.
void BM_AckReceive(benchmark::State& state) {
    // Sends 64 headers first so the sent history is full before timing, matching the 64-entry
    // history that AckTrackerTests checks.
    AckTracker tracker;
    double now = 0.0;
    for (int i = 0; i < 64; ++i) {
        tracker.nextHeader(now);
        now += 0.05;
    }
    std::uint16_t peerSequence = 0;
    AllocationCounter counter(state);
    for (auto _ : state) {
        // Each iteration sends one header, then receives a new peer sequence that acknowledges the
        // sequence three behind it, with the low four mask bits clear, 0.03 s later.
        const auto sent = tracker.nextHeader(now);
        benchmark::DoNotOptimize(tracker.receive(peerSequence++,
                                                 static_cast<std::uint16_t>(sent.sequence - 3),
                                                 0xFFFFFFF0u, now + 0.03));
        now += 0.05;
    }
}
BENCHMARK(BM_AckReceive);

void BM_AckUpdateLoss(benchmark::State& state) {
    // Sends 64 headers 0.05 s apart, from 0 to 3.15 s, then one receive acknowledges 40 with a
    // mask where some bits are set and some are clear. Each iteration then re-judges loss about 1
    // ms later than the last.
    AckTracker tracker;
    for (int i = 0; i < 64; ++i) {
        tracker.nextHeader(0.05 * i);
    }
    tracker.receive(0, 40, 0x0F0F0F0Fu, 3.3);
    double now = 3.3;
    AllocationCounter counter(state);
    for (auto _ : state) {
        tracker.updateLoss(now);
        now += 0.001;
        benchmark::DoNotOptimize(tracker.loss());
    }
}
BENCHMARK(BM_AckUpdateLoss);

}  // namespace
}  // namespace rf

BENCHMARK_MAIN();
