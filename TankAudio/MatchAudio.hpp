#pragma once

// What the game session needs of the match's sound. GameAudio is the game's one
// implementation; the session's tests can give it a recording one.

#include <span>

#include "TankSimulation/Tank.hpp"
#include "TankSimulation/World.hpp"
#include "TankSimulation/WorldEvent.hpp"

namespace rf {

class MatchAudio {
public:
    virtual ~MatchAudio() = default;

    virtual bool isMuted() const = 0;
    // Silences or restores all game sound at once.
    virtual void setMuted(bool muted) = 0;
    // From now on, event sounds are heard as soon as the engine runs.
    virtual void requestPlayback() = 0;
    // Nothing is heard and the engine stays stopped until the next request.
    virtual void stop() = 0;
    // The sounds of one step's events, heard from the listener's tank in the stepped world.
    virtual void play(std::span<const WorldEvent> events, const World& world, TankID listener) = 0;
};

}  // namespace rf
