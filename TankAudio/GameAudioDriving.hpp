#pragma once

// The engine behind GameAudio: an output, a mixer with its output volume and a pool of
// voices. Replaceable so the audio object's rules can be tested without a device.
// Main thread only, except the configuration-change handler, which any thread may call.

#include <functional>

#include "TankAudio/SoundSet.hpp"

namespace rf {

class GameAudioDriving {
public:
    virtual ~GameAudioDriving() = default;

    // Set once, before the first start: called on any thread when the output device is
    // removed or changed under a running engine.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
    virtual float outputVolume() const = 0;
    virtual void setOutputVolume(float volume) = 0;
    virtual bool isRunning() const = 0;
    // Stops every voice and starts the engine; throws when the output cannot start.
    virtual void start() = 0;
    // Stops every voice and the engine.
    virtual void stop() = 0;
    // Starts the sound at once on the next voice of the pool, cutting off what it played.
    virtual void play(GameAudioSound sound, float volume) = 0;
};

}  // namespace rf
