/*
 * Turns each step's world events into sounds and decides whether they reach the engine. eventSound
 * maps one event to a sound and a volume scaled by distance from the listener's tank. play filters
 * that volume through canPlay and the audible threshold, then passes it, capped at 1, to the
 * driver. The engine runs only after requestPlayback, and startIfNeeded is the one place the
 * driver is started. A configuration change also reaches startIfNeeded, through a job posted to
 * the main thread that lifetime_ guards.
 */
#include "TankAudio/GameAudio.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "Logging/Log.hpp"
#include "TankAudio/AudioEngineDriver.hpp"
#include "TankSimulation/Precondition.hpp"

namespace rf {
namespace {

// Merges several lambdas into one callable that has all their call operators, so std::visit can
// pick the one matching each alternative of the event payload.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::optional<EventSound> eventSound(const WorldEvent& event, const World& world, TankID listener,
                                     float hearingRange) {
    const std::optional<Tank> listenerTank = world.tank(listener);
    const Vec2 heardFrom = listenerTank ? listenerTank->position : Vec2{};
    const auto attenuation = [&](Vec2 q) {
        const Vec2 d = q - heardFrom;
        const float distance = std::sqrt(d.x * d.x + d.y * d.y);
        // Linear falloff clamped at zero: with hearingRange 80, a sound 20 away gives 1 - 20/80 =
        // 0.75, and anything 80 or more away gives 0.
        return std::max(0.0f, 1.0f - distance / hearingRange);
    };
    const auto tankAttenuation = [&](TankID id) {
        const std::optional<Tank> tank = world.tank(id);
        // A tank the world does not hold is placed at the listener, so its factor is 1.
        return attenuation(tank ? tank->position : heardFrom);
    };
    using Sound = GameAudioSound;
    return std::visit(
        Overloaded{
            [&](const WorldEvent::ShellFired& e) -> std::optional<EventSound> {
                // The listener's own shot is at full volume; another tank's is scaled, e.g. 0.6 x
                // 0.75 = 0.45 at 20 units.
                return EventSound{Sound::fire,
                                  e.by == listener ? 1.0f : 0.6f * tankAttenuation(e.by)};
            },
            [&](const WorldEvent::ShellImpact& e) -> std::optional<EventSound> {
                // Attenuated from the impact point itself, not from any tank.
                return EventSound{Sound::impact, 0.8f * attenuation(e.position)};
            },
            [](const WorldEvent::ShellHitTank&) -> std::optional<EventSound> { return {}; },
            [](const WorldEvent::ShellExpired&) -> std::optional<EventSound> { return {}; },
            [&](const WorldEvent::TankDamaged& e) -> std::optional<EventSound> {
                return EventSound{Sound::hit,
                                  e.tank == listener ? 1.0f : 0.9f * tankAttenuation(e.tank)};
            },
            [&](const WorldEvent::TankDestroyed& e) -> std::optional<EventSound> {
                // However far away, a destruction is heard at half volume or more.
                return EventSound{
                    Sound::destruction,
                    e.tank == listener ? 1.0f : std::max(0.5f, tankAttenuation(e.tank))};
            },
            [&](const WorldEvent::TankRespawned& e) -> std::optional<EventSound> {
                // The listener's own respawn is slightly below full, at 0.9.
                return EventSound{Sound::respawn,
                                  e.tank == listener ? 0.9f : 0.5f * tankAttenuation(e.tank)};
            },
            [](const WorldEvent::MatchEnded&) -> std::optional<EventSound> {
                // The match end ignores distance and always plays at full volume.
                return EventSound{Sound::roundEnd, 1.0f};
            },
        },
        event.payload);
}

GameAudio::GameAudio(PostToMain postToMain)
    : GameAudio(std::move(postToMain), std::make_unique<AudioEngineDriver>()) {}

GameAudio::GameAudio(PostToMain postToMain, std::unique_ptr<GameAudioDriving> driver)
    : driver_(std::move(driver)), postToMain_(std::move(postToMain)) {
    // Stops the process on a missing driver or queue, since every later call uses both.
    RF_PRECONDITION(driver_ != nullptr && postToMain_, "GameAudio needs a driver and a main queue");
    // Sets the engine's volume before anything plays, so it matches masterVolume_ in the unmuted
    // start state.
    driver_->setOutputVolume(masterVolume_);
    // Runs on whatever thread reports the change and touches nothing of this object: it
    // only forwards a job, which finds the object (or not) on the main thread.
    auto restart = lifetime_.guard([this] { startIfNeeded(); });
    // The handler holds copies of the queue and the guarded job, never this, so it stays valid
    // after the object is gone.
    driver_->setConfigurationChangeHandler(
        [post = postToMain_, restart = std::move(restart)] { post(restart); });
}

GameAudio::~GameAudio() {
    // Ending the lifetime first turns any restart job still queued on the main thread into a no-op
    // before the engine stops.
    lifetime_.end();
    driver_->stop();
}

void GameAudio::setMuted(bool muted) {
    isMuted_ = muted;
    // Muting zeroes only the engine's volume; masterVolume_ is kept so unmuting restores it.
    driver_->setOutputVolume(muted ? 0.0f : masterVolume_);
}

void GameAudio::setMasterVolume(float volume) {
    masterVolume_ = volume;
    // While muted the new volume is only stored; setMuted(false) applies it.
    if (!isMuted_) {
        driver_->setOutputVolume(volume);
    }
}

void GameAudio::requestPlayback() {
    playbackRequested_ = true;
    // A request clears requiresStart; interrupted still blocks playback.
    if (interruptionState_ == InterruptionState::requiresStart) {
        interruptionState_ = InterruptionState::available;
    }
    startIfNeeded();
}

void GameAudio::stop() {
    playbackRequested_ = false;
    // Clearing the request first makes later configuration-change jobs leave the engine stopped.
    driver_->stop();
}

void GameAudio::startIfNeeded() {
    // A no-op when playback was not requested, is blocked or already runs, so repeated
    // configuration changes never restart a running engine.
    if (!playbackRequested_ || interruptionState_ != InterruptionState::available ||
        driver_->isRunning()) {
        return;
    }
    // A failed start is only logged; the engine stays stopped until the next request or
    // configuration change calls this again.
    try {
        driver_->start();
        Log::audio().info("Audio engine started");
    } catch (const std::exception& error) {
        Log::audio().error("Audio engine failed to start: {}", Log::describe(error));
    } catch (...) {
        Log::audio().error("Audio engine failed to start: {}",
                           Log::describe(std::current_exception()));
    }
}

bool GameAudio::canPlay() const {
    // Muting also blocks play calls, so no voice is taken while the output volume is 0.
    return playbackRequested_ && interruptionState_ == InterruptionState::available &&
           driver_->isRunning() && !isMuted_;
}

void GameAudio::playIfAudible(Sound sound, float volume) {
    // Drops sounds at 0.02 or below, e.g. a respawn whose attenuation is 0.03: 0.5 x 0.03 = 0.015.
    if (volume > audibleThreshold && canPlay()) {
        driver_->play(sound, std::min(volume, 1.0f));
    }
}

void GameAudio::play(Sound sound, float volume) { playIfAudible(sound, volume); }

void GameAudio::play(std::span<const WorldEvent> events, const World& world, TankID listener) {
    // canPlay is checked once here; each event in order then takes the driver's next voice.
    if (!canPlay() || events.empty()) {
        return;
    }
    for (const WorldEvent& event : events) {
        if (const auto heard = eventSound(event, world, listener, hearingRange_)) {
            playIfAudible(heard->sound, heard->volume);
        }
    }
}

}  // namespace rf
