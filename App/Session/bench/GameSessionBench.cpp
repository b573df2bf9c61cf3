// The processor time of one frame source call, without drawing: a local match of 4 tanks at
// one step a frame and at the six-step catch-up, a host of 10 tanks serving 9 in-memory
// clients, and a client 8 ticks ahead of its host reconciling every snapshot. Only the
// measured session's call is timed, on the thread's CPU clock; the other sessions and the
// network run between the measurements. Heap allocations are counted by the global
// operator new and reported per call as "allocs/op".

#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "App/Session/GameSession.hpp"
#include "TankAudio/MatchAudio.hpp"
#include "TankNetworking/Transport/MemoryNetwork.hpp"
#include "bench/AllocationCounting.hpp"

namespace rf {
namespace {

class Silence final : public MatchAudio {
public:
    bool isMuted() const override { return false; }
    void setMuted(bool) override {}
    void requestPlayback() override {}
    void stop() override {}
    void play(std::span<const WorldEvent>, const World&, TankID) override {}
};

// A device that holds the throttle open and turns slowly, so the player's tank keeps moving.
class SteadyDevice final : public InputDevice {
public:
    void setActive(bool) override {}
    ControlIntent poll() override {
        return ControlIntent{Vec2{0.3f, 1.0f}, 0.0f, 0.2f, 0.0f, true};
    }
    bool consumePause() override { return false; }
};

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Harness {
    double now = 0.0;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<MemoryNetwork> network;

    explicit Harness(MemoryNetwork::Conditions conditions = {})
        : network(MemoryNetwork::make(5, conditions)) {}

    std::unique_ptr<GameSession> session() {
        return std::make_unique<GameSession>(
            std::make_shared<Silence>(), network,
            std::vector<std::shared_ptr<InputDevice>>{std::make_shared<SteadyDevice>()},
            GameSession::Platform{[this] { return now; }, scheduler, {}});
    }

    void advance(double deltaTime) {
        now += deltaTime;
        network->deliver(now);
        scheduler->advance(now);
    }
};

// A match that never ends by itself: no kill target, no time limit.
GameSession::Config endlessMatch(std::int64_t bots) {
    GameSession::Config config;
    config.botCount = bots;
    config.rules = MatchRules{0, 0.0f};
    config.seed = 9;
    return config;
}

// Times `measured` once per iteration, after `between` ran untimed.
template <typename Between, typename Measured>
void measure(benchmark::State& state, Between between, Measured measured) {
    long long counted = 0;
    for (auto _ : state) {
        between();
        const long long before = rf::bench::allocationCount();
        const double start = threadSeconds();
        measured();
        state.SetIterationTime(threadSeconds() - start);
        counted += rf::bench::allocationCount() - before;
    }
    state.counters["allocs/op"] =
        benchmark::Counter(static_cast<double>(counted), benchmark::Counter::kAvgIterations);
}

// A local match of 4 tanks: the player and 3 bots. Argument: steps per frame (1 or 6).
void localFrame(benchmark::State& state) {
    Harness harness;
    auto session = harness.session();
    session->start(endlessMatch(3));
    const double deltaTime = static_cast<double>(state.range(0)) / 60.0;
    // Past the start-up: every bot has planned its routes and every buffer has grown.
    for (int i = 0; i < 600; ++i) {
        harness.advance(deltaTime);
        session->frame(deltaTime, ViewSize{1280, 800});
    }
    if (session->world().tanks.size() != 4) state.SkipWithError("the match lost a tank");
    measure(
        state, [&] { harness.advance(deltaTime); },
        [&] {
            benchmark::DoNotOptimize(&session->frame(deltaTime, ViewSize{1280, 800}));
        });
}
BENCHMARK(localFrame)->Arg(1)->Arg(6)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A host whose 10 tanks are its own player and 9 in-memory clients driven by bots.
void hostFrame(benchmark::State& state) {
    Harness harness;
    auto host = harness.session();
    GameSession::Config config = endlessMatch(0);
    config.share = true;
    config.autoAccept = true;
    config.playerName = "HOST";
    host->start(config);
    std::vector<std::unique_ptr<GameSession>> clients;
    for (int i = 0; i < 9; ++i) {
        clients.push_back(harness.session());
        clients.back()->autoplayOnClient = true;
        clients.back()->join(SessionEndpoint::memory("HOST"), "P" + std::to_string(i));
    }
    const double deltaTime = 1.0 / 60.0;
    const auto frameAll = [&] {
        harness.advance(deltaTime);
        for (auto& client : clients) client->frame(deltaTime, ViewSize{1280, 800});
    };
    for (int i = 0; i < 600; ++i) {
        frameAll();
        host->frame(deltaTime, ViewSize{1280, 800});
    }
    if (host->world().tanks.size() != 10) state.SkipWithError("not every client joined");
    measure(state, frameAll, [&] {
        benchmark::DoNotOptimize(&host->frame(deltaTime, ViewSize{1280, 800}));
    });
    state.counters["tanks"] = static_cast<double>(host->world().tanks.size());
}
BENCHMARK(hostFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A client 8 ticks ahead of a host with 3 bots: every snapshot that arrives replays the
// ticks the host has not simulated yet. Argument: 1 shows the performance and link lines.
void clientFrame(benchmark::State& state) {
    // 45 ms each way: a round trip of 6 ticks, plus the 2 ticks the client always leads by.
    Harness harness(MemoryNetwork::Conditions{0.045, 0.0, 0.0, 0.0});
    auto host = harness.session();
    GameSession::Config config = endlessMatch(3);
    config.share = true;
    config.autoAccept = true;
    config.playerName = "HOST";
    config.maxPlayers = 5;
    host->start(config);
    auto client = harness.session();
    client->autoplayOnClient = true;
    client->showPerformance = state.range(0) != 0;
    client->join(SessionEndpoint::memory("HOST"), "GUEST");
    const double deltaTime = 1.0 / 60.0;
    // The client's last frame is reported drawn, so its statistics summarise every second.
    std::uint64_t drawn = 0;
    const auto serve = [&] {
        client->didRender({++drawn, 12});
        harness.advance(deltaTime);
        host->frame(deltaTime, ViewSize{1280, 800});
    };
    for (int i = 0; i < 900; ++i) {
        serve();
        client->frame(deltaTime, ViewSize{1280, 800});
    }
    const auto session = client->role().client();
    if (!client->hasMatch() || !session) state.SkipWithError("the client did not join");
    measure(state, serve, [&] {
        benchmark::DoNotOptimize(&client->frame(deltaTime, ViewSize{1280, 800}));
    });
    if (session) {
        // The ticks the client runs ahead of the host's newest snapshot: the round trip in
        // ticks plus the two it always keeps, as the client session works it out.
        state.counters["lead"] = std::ceil(session->quality().rttMs / 1000.0 * 60.0) + 2.0;
    }
}
BENCHMARK(clientFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rf

BENCHMARK_MAIN();
