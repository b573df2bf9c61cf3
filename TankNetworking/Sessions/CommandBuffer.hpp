#pragma once

// The timed commands of one remote player, kept by the host per client and replayed by
// the client over its own history, so both sides turn the same commands into the same
// per-tick command by the same rule.

#include <cstdint>
#include <vector>

#include "TankNetworking/Wire/GamePackets.hpp"
#include "TankSimulation/TankCommand.hpp"

namespace rf {

struct CommandBuffer {
    // A peer can send commands for far-future ticks; anything beyond this many is the
    // oldest and goes, so memory per client stays bounded whatever it sends.
    static constexpr std::size_t capacity = 64;

    // Ascending by tick, no tick twice, at most `capacity`.
    std::vector<TimedCommand> entries;
    // What the tank keeps playing while no entry is due; its turret delta is always 0.
    TankCommand heldCommand = TankCommand::idle;
    bool hasAppliedCommand = false;
    // The newest command tick held, never below `appliedTick`.
    std::uint32_t newestTick = 0;
    // The tick of the newest consumed entry.
    std::uint32_t appliedTick = 0;

    // Stores one command. Returns whether it counts as hearing from the player: true when
    // it replaced a stored tick or was inserted before the end of the entries, or appended
    // without pushing out an older entry; false when ignored as already played or when it
    // was appended to a full buffer.
    bool store(const TimedCommand& command);

    // The command the tank plays at host tick `tick`: every entry due by then is consumed,
    // their aim steps added up so each is played exactly once; with none due, the held
    // command.
    TankCommand command(std::uint32_t tick);

    // The player went quiet: drop what is buffered and drive the tank with the idle
    // command until something new arrives.
    void hold();

    // Back to a fresh buffer, keeping its storage.
    void reset();

    bool operator==(const CommandBuffer&) const = default;
};

}  // namespace rf
