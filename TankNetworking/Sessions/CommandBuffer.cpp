/*
 * Keeps one player's timed commands sorted by tick and merges the due ones into a single command
 * per played tick. store places, replaces or rejects an incoming command and trims the oldest
 * entries past capacity. command consumes everything due and keeps the result as the held command.
 * hold and reset empty the buffer.
 */
#include "TankNetworking/Sessions/CommandBuffer.hpp"

#include <algorithm>

namespace rf {

bool CommandBuffer::store(const TimedCommand& timed) {
    const std::uint32_t tick = timed.tick;
    // Ticks at or below the last consumed one were already played, and storing them would play
    // them twice.
    if (hasAppliedCommand && tick <= appliedTick) {
        return false;
    }
    // Finds the first entry not older than the new one: its own tick on a match, otherwise the
    // insertion point that keeps the order.
    auto position = std::find_if(entries.begin(), entries.end(),
                                 [tick](const TimedCommand& entry) { return entry.tick >= tick; });
    if (position != entries.end() && position->tick == tick) {
        position->command = timed.command;
        return true;
    }
    const auto inserted = static_cast<std::size_t>(position - entries.begin());
    entries.insert(position, timed);
    if (entries.size() > capacity) {
        entries.erase(entries.begin(),
                      entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - capacity));
    }
    newestTick = std::max(entries.back().tick, appliedTick);
    // An append that only pushed out the oldest entry is a peer running too far ahead,
    // not fresh input for the tick being played.
    return inserted < entries.size();
}

// Example: entries at ticks 5, 6 and 8 with turret steps 0.1, 0.2 and 0.3, asked for tick 7. Ticks
// 5 and 6 are consumed, and the result is tick 6's command with a turret step of 0.3. appliedTick
// becomes 6 and tick 8 waits.
TankCommand CommandBuffer::command(std::uint32_t tick) {
    if (entries.empty() || entries.front().tick > tick) {
        return heldCommand;
    }
    std::size_t consumed = 0;
    float turretDelta = heldCommand.turretDelta;
    while (consumed < entries.size() && entries[consumed].tick <= tick) {
        turretDelta = turretDelta + entries[consumed].command.turretDelta;
        ++consumed;
    }
    const TimedCommand& last = entries[consumed - 1];
    TankCommand result = last.command;
    result.turretDelta = turretDelta;
    appliedTick = last.tick;
    hasAppliedCommand = true;
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(consumed));
    heldCommand = result;
    // Zeroed so that a held command repeated over later ticks adds no aim step again.
    heldCommand.turretDelta = 0.0f;
    return result;
}

void CommandBuffer::hold() {
    entries.clear();
    heldCommand = TankCommand::idle;
    newestTick = appliedTick;
}

void CommandBuffer::reset() {
    // Moving the vector out and back in keeps its allocated storage through the default
    // assignment.
    std::vector<TimedCommand> storage = std::move(entries);
    storage.clear();
    *this = CommandBuffer{};
    entries = std::move(storage);
}

}  // namespace rf
