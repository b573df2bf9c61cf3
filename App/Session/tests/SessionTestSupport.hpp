#pragma once

// Fakes and a small harness for the game session's tests: input devices that report what a
// test sets, a sound object that records what it was asked, a media clock and a scheduler
// moved by hand, and an in-memory network on the same time.

#include <memory>
#include <string>
#include <vector>

#include "App/Session/GameSession.hpp"
#include "TankAudio/MatchAudio.hpp"
#include "TankNetworking/Transport/MemoryNetwork.hpp"

namespace rf {

// Reaches into the session where a test must build a situation that play cannot reach
// quickly (shells of every owner, a match whose caps disagree).
struct GameSessionTestAccess {
    static World& world(GameSession& session) { return session.world_; }
    static GameSession::Config& matchConfig(GameSession& session) { return session.matchConfig_; }
};

namespace testing_support {

class FakeDevice final : public InputDevice {
public:
    void setActive(bool active) override { isActive = active; }
    ControlIntent poll() override {
        ++polls;
        return isActive ? intent : ControlIntent::neutral;
    }
    bool consumePause() override {
        ++pauseChecks;
        const bool requested = pauseRequested;
        pauseRequested = false;
        return requested;
    }

    ControlIntent intent;
    bool pauseRequested = false;
    bool isActive = false;
    int polls = 0;
    int pauseChecks = 0;
};

class RecordingAudio final : public MatchAudio {
public:
    bool isMuted() const override { return muted; }
    void setMuted(bool value) override { muted = value; }
    void requestPlayback() override {
        ++playbackRequests;
        playing = true;
    }
    void stop() override {
        ++stops;
        playing = false;
    }
    void play(std::span<const WorldEvent> events, const World&, TankID listener) override {
        ++playCalls;
        heardEvents += static_cast<int>(events.size());
        lastListener = listener;
    }

    bool muted = false;
    bool playing = false;
    int playbackRequests = 0;
    int stops = 0;
    int playCalls = 0;
    int heardEvents = 0;
    TankID lastListener{-1};
};

// Time for every session of a test, moved only by `advance`.
struct TestClock {
    double now = 0.0;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
};

// One session with one fake device and a recording audio, on the test's clock and network.
struct SessionFixture {
    SessionFixture(TestClock& clock, std::shared_ptr<TransportFactory> transports)
        : device(std::make_shared<FakeDevice>()), audio(std::make_shared<RecordingAudio>()) {
        session = std::make_shared<GameSession>(
            audio, std::move(transports), std::vector<std::shared_ptr<InputDevice>>{device},
            GameSession::Platform{[&clock] { return clock.now; }, clock.scheduler, {}});
    }

    std::shared_ptr<FakeDevice> device;
    std::shared_ptr<RecordingAudio> audio;
    std::shared_ptr<GameSession> session;
};

// Advances the clock, the network and the scheduler by one frame, then draws one frame of
// each session in order.
inline void runFrame(TestClock& clock, MemoryNetwork* network,
                     const std::vector<GameSession*>& sessions, double deltaTime = 1.0 / 60.0) {
    clock.now += deltaTime;
    if (network) network->deliver(clock.now);
    clock.scheduler->advance(clock.now);
    for (GameSession* session : sessions) session->frame(deltaTime, ViewSize{1280, 800});
}

inline GameSession::Config botMatch(std::int64_t bots, std::uint64_t seed = 7) {
    GameSession::Config config;
    config.botCount = bots;
    config.seed = seed;
    return config;
}

}  // namespace testing_support
}  // namespace rf
