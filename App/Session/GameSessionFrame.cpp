// The per-frame work: host service, pause requests, fixed steps with one command per tank,
// snapshots, sound, the round's end and the frame to draw; the client's frame; and the
// timings the renderer reports back.

#include "App/Session/GameSession.hpp"
#include "App/Session/MatchOutcome.hpp"
#include "App/Session/SessionDisplay.hpp"
#include "App/Session/WorldBlend.hpp"
#include "Logging/Log.hpp"
#include "TankAudio/MatchAudio.hpp"

namespace rf {

const RenderFrame& GameSession::frame(double deltaTime, ViewSize) {
    frameStart_ = now();
    pendingSample_ = FrameSample{};
    pendingSample_.interval = deltaTime;
    // A frame without elapsed time (drawn on demand under the main menu, or the first after
    // drawing stood still) is never recorded: the figures stop there, and the last ones
    // would stay on screen as if they were live. They show again with the next summary.
    if (!(deltaTime > 0.0)) performanceLines_.clear();

    if (const auto client = role_.client()) {
        return clientFrame(client, deltaTime, frameStart_);
    }

    if (const auto host = role_.host()) {
        // Held here: a callback raised inside may end the role and drop the session.
        host->update(frameStart_);
    }
    pollPauseSources();
    // Whatever the owner did inside the update, the role now says who serves the match.
    const auto host = role_.host();
    const bool peers = host && host->hasJoinedClients();
    const bool held = isPaused_ && !peers;

    std::int64_t steps = 0;
    double tickTime = 0.0;
    if (hasMatch_ && !held && (world_.phase.isPlaying() || peers)) {
        stepLocalOrHosted(deltaTime, host, steps, tickTime);
    }
    pendingSample_.tick = tickTime;
    pendingSample_.ticks = steps;
    fadeHitMarker(deltaTime);

    if (hasMatch_ && world_.phase.isOver() && !matchEndReported_) {
        matchEndReported_ = true;
        setPlayerSourcesActive(false);
        Log::app().info("Match ended after {} s: {}", static_cast<std::int64_t>(world_.elapsed),
                        SessionDisplay::scoreboardText(world_));
        summarize(MatchOutcome::ended());
        matchEnded.notify(world_);
    }

    if (held) {
        frame_.world = world_;
    } else {
        interpolateInto(frame_.world, previousWorld_, world_, clock_.alpha());
    }
    finishFrame(frame_.world, std::nullopt);
    return frame_;
}

void GameSession::stepLocalOrHosted(double deltaTime, const std::shared_ptr<HostSession>& host,
                                    std::int64_t& steps, double& tickTime) {
    steps = clock_.advance(deltaTime);
    const double tickStart = now();
    for (std::int64_t step = 0; step < steps; ++step) {
        previousWorld_ = world_;
        // The map keeps its entries from step to step; every tank's entry is rewritten.
        if (host) host->commands(world_.tick, commands_);
        for (auto& [id, controller] : controllers_) {
            if (auto* bot = std::get_if<Controller::Bot>(&controller.value)) {
                commands_[id] = bot->bot.command(world_);
            } else if (controller.isPlayer()) {
                commands_[id] =
                    input_.command(world_, id, isPaused_, PlayerCommandRule::stepsTheWorld);
            }
        }
        world_.step(commands_, stepEvents_);
        if (host) host->sendSnapshots(world_, stepEvents_, frameStart_);
        pendingEvents_.insert(pendingEvents_.end(), stepEvents_.begin(), stepEvents_.end());
        audio_->play(stepEvents_, world_, playerID_);
        noteHits(stepEvents_);
    }
    tickTime = now() - tickStart;
}

void GameSession::pollPauseSources() {
    const bool requested = input_.consumePause();
    if (requested && hasMatch_ && !isPaused_ && world_.phase.isPlaying()) pauseRequested.notify();
}

void GameSession::noteHits(std::span<const WorldEvent> events) {
    for (const WorldEvent& event : events) {
        if (const auto* damaged = event.as<WorldEvent::TankDamaged>()) {
            if (damaged->by == playerID_) hitMarker_ = 1.0f;
        }
    }
}

void GameSession::fadeHitMarker(double deltaTime) {
    const auto faded = static_cast<float>(static_cast<double>(hitMarker_) - 3.0 * deltaTime);
    hitMarker_ = faded >= 0.0f ? faded : 0.0f;
}

void GameSession::finishFrame(const World& drawn,
                              const std::optional<ClientSession::Quality>& quality) {
    const DisplayedSession shown = displayed();
    display_.fillHUD(frame_.hud, drawn, shown, quality);
    frame_.playerID = playerID_;
    frame_.events.assign(pendingEvents_.begin(), pendingEvents_.end());
    pendingEvents_.clear();
    frame_.matchID = renderMatchID_;
    display_.fillTankLabels(frame_.tankNames, drawn, shown);
}

// --- Client role ------------------------------------------------------------------------------

const RenderFrame& GameSession::clientFrame(const std::shared_ptr<ClientSession>& client,
                                            double deltaTime, double now) {
    client->update(now);
    // An owner callback may have ended the match or replaced the role inside any call.
    const auto playing = [&] {
        return hasMatch_ && role_.client() == client &&
               std::holds_alternative<ClientSession::State::Joined>(client->state().value);
    };
    if (!playing()) {
        return idleClientFrame();
    }
    pollPauseSources();

    const std::int64_t steps = clock_.advance(deltaTime);
    const double tickStart = this->now();
    for (std::int64_t step = 0; step < steps; ++step) {
        const TankCommand command =
            input_.command(world_, playerID_, isPaused_, PlayerCommandRule::predictsForTheHost,
                           clientBot_ ? &*clientBot_ : nullptr);
        const auto predicted = client->step(command, now);
        pendingEvents_.insert(pendingEvents_.end(), predicted.begin(), predicted.end());
        if (!playing()) {
            return idleClientFrame();
        }
    }
    pendingSample_.tick = steps > 0 ? this->now() - tickStart : 0.0;
    pendingSample_.ticks = steps;

    const auto received = client->takeEvents();
    pendingEvents_.insert(pendingEvents_.end(), received.begin(), received.end());
    // Only the host's word counts for a hit; a predicted shot may still miss there.
    noteHits(received);
    fadeHitMarker(deltaTime);

    if (auto drawn = client->renderWorld(now, clock_.alpha())) {
        const std::int64_t oldRound = world_.round;
        previousWorld_ = std::move(world_);
        world_ = std::move(*drawn);
        if (world_.round != oldRound) {
            matchEndReported_ = false;
            hitMarker_ = 0.0f;
            setPlayerSourcesActive(!isPaused_ && world_.phase.isPlaying() && sceneIsActive_);
            roundStarted.notify();
        }
    }
    audio_->play(pendingEvents_, world_, playerID_);

    if (world_.phase.isOver() && !matchEndReported_) {
        matchEndReported_ = true;
        setPlayerSourcesActive(false);
        Log::app().info("Round ended on the host: {}", SessionDisplay::scoreboardText(world_));
        summarize(MatchOutcome::ended());
        matchEnded.notify(world_);
    }

    frame_.world = world_;
    finishFrame(frame_.world, client->quality());
    return frame_;
}

const RenderFrame& GameSession::idleClientFrame() {
    frame_.world = world_;
    frame_.playerID = playerID_;
    // Not in the match (yet, or any more): the display shows its performance lines alone.
    DisplayedSession shown = displayed();
    shown.hasMatch = false;
    display_.fillHUD(frame_.hud, world_, shown, std::nullopt);
    frame_.events.clear();
    frame_.matchID = renderMatchID_;
    frame_.tankNames.clear();
    return frame_;
}

// --- Render observer ----------------------------------------------------------------------------

void GameSession::didRender(const FrameReport& report) {
    // A frame drawn without elapsed time says nothing about the frame rate.
    if (pendingSample_.interval > 0.0) {
        pendingSample_.cpuFrame = now() - frameStart_;
        pendingSample_.drawCalls = report.drawCalls;
        stats_.record(report.frameIndex, pendingSample_);
    }
}

void GameSession::didMeasureGPU(const GPUReport& report) {
    stats_.recordGPU(report.frameIndex, report.gpuSeconds);
}

}  // namespace rf
