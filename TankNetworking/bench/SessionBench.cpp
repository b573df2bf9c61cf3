// Time per host frame with a full house of remote players, and per client reconciliation
// at several command leads.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "TankNetworking/Sessions/ClientSession.hpp"
#include "TankNetworking/Sessions/HostSession.hpp"
#include "TankNetworking/Transport/MemoryNetwork.hpp"
#include "TankNetworking/Wire/WireCodec.hpp"

namespace rf {
namespace {

// A client end that only speaks the protocol, so the host's cost is measured alone.
struct BenchPeer {
    std::shared_ptr<ClientTransport> transport;
    AckTracker acks;
    std::uint32_t token = 0;
};

// The host's update, the remote commands of one step and the snapshot broadcast of a
// snapshot tick, with 31 joined in-memory clients sending one command packet per frame.
void BM_HostUpdateAndSnapshotBroadcast(benchmark::State& state) {
    const auto clientCount = static_cast<int>(state.range(0));
    auto network = MemoryNetwork::make(1, {});
    auto scheduler = std::make_shared<ManualScheduler>();
    World world(Arena::standard(), TankTuning::standard, MatchRules::standard, 1);
    HostSession::Configuration configuration("Bench", std::nullopt, false, 1);
    configuration.maxPlayers = 32;
    HostSession host(configuration, network->makeHost(), scheduler);
    host.start();
    host.setLocalPlayers({Player{TankID{0}, "Bench", 0, Player::Kind::host}});

    std::vector<BenchPeer> peers;
    for (int i = 0; i < clientCount; ++i) {
        BenchPeer peer{network->makeClient(SessionEndpoint::memory("host")), {}, 0};
        peer.transport->connect();
        peer.transport->send(
            WireCodec::encode(SessionMessage::Hello{"Player " + std::to_string(i)}));
        network->deliver(0.0);
        host.update(0.0);
        const TankID id{i + 1};
        world.addTank(id, id.rawValue);
        host.accept(host.pendingJoinRequests().front().id, id, id.rawValue, world);
        network->deliver(0.0);
        for (const auto& bytes : peer.transport->receive()) {
            const auto message = WireCodec::decodeSessionMessage(bytes);
            if (const auto* accepted = message.as<SessionMessage::JoinAccepted>()) {
                peer.token = accepted->grant.token;
                peer.transport->openDatagramChannel(accepted->grant.udpPort);
            }
        }
        peers.push_back(std::move(peer));
    }
    for (std::uint64_t tick = 0; tick < 60; ++tick) {
        world.step(host.commands(world.tick));
    }
    host.sendSnapshots(world, {}, 1.0);

    double now = 1.0;
    double snapshotsReceived = 0.0;
    TankCommand command;
    command.throttle = 1.0f;
    for (auto _ : state) {
        state.PauseTiming();
        now += 0.05;
        world.tick += 3;  // every measured frame is a snapshot tick
        for (auto& peer : peers) {
            const auto header = peer.acks.nextHeader(now);
            const CommandPacket packet{
                DatagramHeader{peer.token, header.sequence, header.ack, header.ackBits},
                static_cast<std::uint32_t>(world.tick - 3),
                {{static_cast<std::uint32_t>(world.tick + 2), command}}};
            peer.transport->sendDatagram(WireCodec::encode(GamePacket{packet}));
            if (world.tick % 60 == 0) {
                peer.transport->send(WireCodec::encode(SessionMessage::Ping{0}));  // once a second
            }
            snapshotsReceived += static_cast<double>(peer.transport->receiveDatagrams().size());
            peer.transport->receive();  // pongs
        }
        network->deliver(now);
        state.ResumeTiming();

        host.update(now);
        benchmark::DoNotOptimize(host.commands(world.tick - 1));
        host.sendSnapshots(world, {}, now);
    }
    state.counters["clients"] = clientCount;
    // Every client must get one snapshot per measured frame, or the broadcast was not measured.
    state.counters["snapshotsPerClientFrame"] =
        snapshotsReceived /
        (static_cast<double>(clientCount) * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_HostUpdateAndSnapshotBroadcast)->Arg(31)->Unit(benchmark::kMicrosecond);

// A client transport that hands the session one prepared snapshot datagram per update.
class FeedTransport final : public ClientTransport {
public:
    std::vector<Bytes> messages;
    std::vector<Bytes> datagrams;

    LinkState linkState() const override { return LinkState::ready(); }
    void connect() override {}
    void send(std::span<const std::uint8_t>) override {}
    std::vector<Bytes> receive() override { return std::exchange(messages, {}); }
    void openDatagramChannel(std::uint16_t) override {}
    void sendDatagram(std::span<const std::uint8_t>) override {}
    std::vector<Bytes> receiveDatagrams() override { return std::exchange(datagrams, {}); }
    void close() override {}
};

// One accepted snapshot: decoding, checks and the replay of `lead` ticks of the
// prediction, in a world of 10 tanks and 40 shells.
void BM_ClientReconciliation(benchmark::State& state) {
    const auto lead = static_cast<std::uint32_t>(state.range(0));
    World world(Arena::standard(), TankTuning::standard, MatchRules::standard, 4);
    for (std::int64_t id = 4; id < 10; ++id) {
        world.addTank(TankID{id}, id);
    }
    for (std::int64_t i = 0; i < 40; ++i) {
        // Slow shells in open ground, so they live through the replay.
        world.shells.emplace_back(ShellID{i + 1}, TankID{i % 10},
                                  Vec2{static_cast<float>(i % 8) * 4.0f - 14.0f, 30.0f},
                                  Vec2{0.5f, 0.0f});
    }
    world.nextShellID = 41;

    auto transport = std::make_shared<FeedTransport>();
    ClientSession client("Bench", transport);
    client.connect(0.0);
    client.update(0.0);
    const TankID own{1};
    std::vector<Player> players;
    for (const auto& tank : world.tanks) {
        const auto kind = tank.id == own          ? Player::Kind::remote
                          : tank.id.rawValue == 0 ? Player::Kind::host
                                                  : Player::Kind::bot;
        players.push_back(Player{tank.id, "Tank", tank.team, kind});
    }
    JoinGrant grant{own,
                    1,
                    7,
                    1,
                    1,
                    "Host",
                    world.arena,
                    world.tuning,
                    world.rules,
                    world.snapshot(),
                    Roster(players)};
    transport->messages.push_back(WireCodec::encode(SessionMessage::JoinAccepted{grant}));
    client.update(0.01);

    if (client.state() != ClientSession::State::joined()) {
        state.SkipWithError("the client did not join");
        return;
    }
    TankCommand command;
    command.throttle = 1.0f;
    command.steer = 0.3f;
    // The grant leaves the client 2 ticks ahead; step on to the wanted lead.
    for (std::uint32_t i = 2; i < lead; ++i) {
        client.step(command, 0.01);
    }
    AckTracker acks;
    double now = 0.02;
    std::size_t shellsSent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world.tick += 1;
        const auto header = acks.nextHeader(now);
        SnapshotPacket packet;
        packet.header = DatagramHeader{7, header.sequence, header.ack, header.ackBits};
        packet.ackedCommandTick = static_cast<std::uint32_t>(world.tick) + 2;
        packet.appliedCommandTick = static_cast<std::uint32_t>(world.tick);
        packet.snapshot = world.snapshot();
        transport->datagrams.push_back(WireCodec::encode(GamePacket{packet}));
        shellsSent = WireCodec::decodeGamePacket(transport->datagrams.back())
                         .as<SnapshotPacket>()
                         ->snapshot.shells.size();
        now += 0.001;
        if (world.tick % 500 == 0) {
            transport->messages.push_back(
                WireCodec::encode(SessionMessage::Pong{0}));  // the host is alive
        }
        client.step(command, now);  // keeps the lead as the snapshots advance
        state.ResumeTiming();

        client.update(now);
    }
    if (client.state() != ClientSession::State::joined() ||
        client.clientTick() - static_cast<std::uint32_t>(world.tick) != lead) {
        state.SkipWithError("the client lost its lead or the session");
    }
    state.counters["lead"] = lead;
    state.counters["shellsInSnapshot"] = static_cast<double>(shellsSent);
    state.counters["tanks"] = static_cast<double>(world.tanks.size());
}
BENCHMARK(BM_ClientReconciliation)->Arg(2)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rf

BENCHMARK_MAIN();
