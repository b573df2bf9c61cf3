/*
 * Passes GPU frame times through a fixed eight-slot array under one mutex: post appends until the
 * array is full, and drain copies out every slot and resets the count.
 */
#include "WireframeRenderer/GPU/GPUTimingMailbox.hpp"

namespace rf {

void GPUTimingMailbox::post(std::uint64_t frameIndex, double seconds) {
    const std::lock_guard guard(lock_);
    if (state_.count >= capacity) return;
    state_.indices[state_.count] = frameIndex;
    state_.seconds[state_.count] = seconds;
    ++state_.count;
}

void GPUTimingMailbox::drain(std::vector<GPUReport>& into) {
    const std::lock_guard guard(lock_);
    for (std::size_t slot = 0; slot < state_.count; ++slot) {
        into.push_back({state_.indices[slot], state_.seconds[slot]});
    }
    state_.count = 0;
}

}  // namespace rf
