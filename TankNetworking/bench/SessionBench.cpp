// Time and heap allocations per host frame with a full house of remote players, and per
// client reconciliation at several command leads in the heaviest world a match allows.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "TankNetworking/Sessions/ClientSession.hpp"
#include "TankNetworking/Sessions/HostSession.hpp"
#include "TankNetworking/Transport/MemoryNetwork.hpp"
#include "TankNetworking/Wire/WireCodec.hpp"
#include "bench/AllocationCounting.hpp"

namespace rf {
namespace {

using bench::allocationsDuring;

// Passes everything to the in-memory host transport, and keeps apart the allocations the
// transport makes to hand datagrams over and to carry them, so what is left is the
// session's own.
class TransportAllocationsApart final : public HostTransport {
public:
    explicit TransportAllocationsApart(std::shared_ptr<HostTransport> inner)
        : inner_(std::move(inner)) {}

    long long allocations = 0;

    void listen(std::optional<std::uint16_t> port,
                std::optional<Advertisement> advertisement) override {
        inner_->listen(port, std::move(advertisement));
    }
    void stop() override { inner_->stop(); }
    std::optional<std::uint16_t> tcpPort() const override { return inner_->tcpPort(); }
    std::optional<std::uint16_t> udpPort() const override { return inner_->udpPort(); }
    void updateAdvertisement(const Advertisement& advertisement) override {
        inner_->updateAdvertisement(advertisement);
    }
    std::vector<std::shared_ptr<ReliableChannel>> acceptChannels() override {
        return inner_->acceptChannels();
    }
    std::vector<ReceivedDatagram> receiveDatagrams() override {
        std::vector<ReceivedDatagram> received;
        allocations += allocationsDuring([&] { received = inner_->receiveDatagrams(); });
        return received;
    }
    void send(std::span<const std::uint8_t> datagram, DatagramFlow flow) override {
        allocations += allocationsDuring([&] { inner_->send(datagram, flow); });
    }
    bool authenticate(DatagramFlow flow) override { return inner_->authenticate(flow); }
    void closeFlow(DatagramFlow flow) override { inner_->closeFlow(flow); }
    void channelSaidHello(const ReliableChannel& channel) override {
        inner_->channelSaidHello(channel);
    }
    void authenticateChannel(const ReliableChannel& channel) override {
        inner_->authenticateChannel(channel);
    }

private:
    std::shared_ptr<HostTransport> inner_;
};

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
    auto transport = std::make_shared<TransportAllocationsApart>(network->makeHost());
    HostSession host(configuration, transport, scheduler);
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

    // Kept across frames, as the game loop keeps its own.
    TankCommands commands;
    double now = 1.0;
    double snapshotsReceived = 0.0;
    long long allocations = 0;
    long long transportAllocations = 0;
    TankCommand command;
    command.throttle = 1.0f;
    for (auto _ : state) {
        state.PauseTiming();
        now += 0.05;
        world.tick += 3;  // every measured frame is a snapshot tick
        if (world.tick % 60 == 0) {
            // Pings keep the streams alive; answered here, outside the measured frame, which
            // is the per-tick path alone.
            for (auto& peer : peers) {
                peer.transport->send(WireCodec::encode(SessionMessage::Ping{0}));
            }
            network->deliver(now);
            host.update(now);
        }
        for (auto& peer : peers) {
            const auto header = peer.acks.nextHeader(now);
            const CommandPacket packet{
                DatagramHeader{peer.token, header.sequence, header.ack, header.ackBits},
                static_cast<std::uint32_t>(world.tick - 3),
                {{static_cast<std::uint32_t>(world.tick + 2), command}}};
            peer.transport->sendDatagram(WireCodec::encode(GamePacket{packet}));
            snapshotsReceived += static_cast<double>(peer.transport->receiveDatagrams().size());
            peer.transport->receive();  // pongs
        }
        network->deliver(now);
        const long long transportBefore = transport->allocations;
        state.ResumeTiming();

        allocations += allocationsDuring([&] {
            host.update(now);
            host.commands(world.tick - 1, commands);
            benchmark::DoNotOptimize(commands);
            host.sendSnapshots(world, {}, now);
        });

        state.PauseTiming();
        transportAllocations += transport->allocations - transportBefore;
        state.ResumeTiming();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["clients"] = clientCount;
    // Every client must get one snapshot per measured frame, or the broadcast was not measured.
    state.counters["snapshotsPerClientFrame"] =
        snapshotsReceived / (static_cast<double>(clientCount) * iterations);
    state.counters["allocs/tick"] = static_cast<double>(allocations) / iterations;
    state.counters["sessionAllocs/tick"] =
        static_cast<double>(allocations - transportAllocations) / iterations;
}
BENCHMARK(BM_HostUpdateAndSnapshotBroadcast)->Arg(31)->Unit(benchmark::kMicrosecond);

// A client transport that hands the session prepared messages and datagrams.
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

// `tanks` tanks spread over the arena, and 48 slow shells in open ground that live through
// the longest replay.
World crowdedWorld(std::int64_t tanks) {
    World world(Arena::standard(), TankTuning::standard, MatchRules::standard, 0);
    for (std::int64_t id = 0; id < tanks; ++id) {
        world.addTank(TankID{id}, id);
    }
    const float rows[] = {-27.0f, 26.0f, 22.5f, -12.0f};
    for (std::size_t i = 0; i < world.tanks.size(); ++i) {
        world.tanks[i].position = Vec2{-24.5f + 7.0f * static_cast<float>(i % 8), rows[i / 8]};
        world.tanks[i].protection = 0.0f;
    }
    for (std::int64_t i = 0; i < 48; ++i) {
        world.shells.emplace_back(
            ShellID{i + 1}, TankID{i % tanks},
            Vec2{-23.0f + static_cast<float>(i % 24) * 2.0f, i < 24 ? 29.0f : -29.0f},
            Vec2{0.25f, 0.0f});
    }
    world.nextShellID = 49;
    return world;
}

// One accepted snapshot: decoding, checks and the replay of `lead` ticks of the
// prediction. The snapshot carries every tank and the newest shells that fit beside them:
// with 32 tanks (the most a match holds) that leaves room for 3 of the host's 48 shells,
// with 2 tanks all 48 travel.
void BM_ClientReconciliation(benchmark::State& state) {
    const auto lead = static_cast<std::uint32_t>(state.range(1));
    World world = crowdedWorld(state.range(0));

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
    command.fire = true;
    // The grant leaves the client 2 ticks ahead; step on to the wanted lead.
    for (std::uint32_t i = 2; i < lead; ++i) {
        client.step(command, 0.01);
    }
    AckTracker acks;
    double now = 0.02;
    std::size_t shellsSent = 0;
    long long snapshotAllocations = 0;
    long long stepAllocations = 0;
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
        // Keeps the lead as the snapshots advance.
        stepAllocations += allocationsDuring([&] { client.step(command, now); });
        state.ResumeTiming();

        snapshotAllocations += allocationsDuring([&] { client.update(now); });
    }
    if (client.state() != ClientSession::State::joined() ||
        client.clientTick() - static_cast<std::uint32_t>(world.tick) != lead) {
        state.SkipWithError("the client lost its lead or the session");
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["lead"] = lead;
    state.counters["shellsInSnapshot"] = static_cast<double>(shellsSent);
    state.counters["tanks"] = static_cast<double>(world.tanks.size());
    state.counters["allocs/snapshot"] = static_cast<double>(snapshotAllocations) / iterations;
    state.counters["allocs/step"] = static_cast<double>(stepAllocations) / iterations;
}
BENCHMARK(BM_ClientReconciliation)
    ->ArgNames({"tanks", "lead"})
    ->Args({32, 2})
    ->Args({32, 8})
    ->Args({32, 64})
    ->Args({2, 64})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rf

BENCHMARK_MAIN();
