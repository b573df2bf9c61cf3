#pragma once

// The match's sound: the synthesised sounds played for the simulation's events, louder the
// nearer they are to the listening tank, through an engine that runs only while someone
// has asked for playback.
//
// Main thread only. The engine's configuration change (the output device removed or
// changed) may arrive on any thread; it is forwarded as a job to the main thread, which
// restarts the engine there if playback is still requested. Forwarded jobs hold the audio
// object weakly: once it is gone they do nothing.

#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "Logging/Lifetime.hpp"
#include "TankAudio/GameAudioDriving.hpp"
#include "TankAudio/MatchAudio.hpp"
#include "TankAudio/SoundSet.hpp"

namespace rf {

// The sound an event makes and how loud, before the audibility threshold.
struct EventSound {
    GameAudioSound sound = GameAudioSound::fire;
    float volume = 0.0f;

    bool operator==(const EventSound&) const = default;
};

// Silent events give nothing. Volumes fall off linearly to 0 at `hearingRange` from the
// listener's tank (from the origin when the listener has no tank); a tank the world does
// not hold counts as being at the listener.
std::optional<EventSound> eventSound(const WorldEvent& event, const World& world, TankID listener,
                                     float hearingRange);

class GameAudio final : public MatchAudio {
public:
    using Sound = GameAudioSound;
    // Queues a job to run later on the main thread, in posting order; callable from any thread.
    using PostToMain = std::function<void(std::function<void()>)>;

    // Quieter than this is not worth a voice.
    static constexpr float audibleThreshold = 0.02f;

    // Synthesises the sounds and plays through SDL. Does not start the engine.
    explicit GameAudio(PostToMain postToMain);
    GameAudio(PostToMain postToMain, std::unique_ptr<GameAudioDriving> driver);
    ~GameAudio() override;
    GameAudio(const GameAudio&) = delete;
    GameAudio& operator=(const GameAudio&) = delete;

    bool isMuted() const override { return isMuted_; }
    void setMuted(bool muted) override;
    float masterVolume() const { return masterVolume_; }
    void setMasterVolume(float volume);
    float hearingRange() const { return hearingRange_; }
    void setHearingRange(float range) { hearingRange_ = range; }
    bool isPlaybackRequested() const { return playbackRequested_; }
    GameAudioDriving& driver() { return *driver_; }

    void requestPlayback() override;
    void stop() override;
    void play(std::span<const WorldEvent> events, const World& world, TankID listener) override;
    // One sound at a volume, under the same conditions as an event's sound.
    void play(Sound sound, float volume);

private:
    // Nothing in the game interrupts the audio; the other states only ever block playback.
    enum class InterruptionState { available, interrupted, requiresStart };

    bool canPlay() const;
    void playIfAudible(Sound sound, float volume);
    void startIfNeeded();

    bool isMuted_ = false;
    float masterVolume_ = 0.8f;
    float hearingRange_ = 80.0f;
    std::unique_ptr<GameAudioDriving> driver_;
    PostToMain postToMain_;
    bool playbackRequested_ = false;
    InterruptionState interruptionState_ = InterruptionState::available;
    // The jobs forwarded from the audio device's thread read this on the main thread.
    Lifetime lifetime_;
};

}  // namespace rf
