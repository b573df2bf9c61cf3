#pragma once

// GPU frame times travel from where frame completion is noticed to the next draw through this
// mailbox. It holds at most 8 entries, never allocates after creation, and a post to a full
// mailbox is dropped rather than blocking or growing. Safe to post from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "WireframeRenderer/Frame/RenderFrame.hpp"

namespace rf {

class GPUTimingMailbox final {
public:
    static constexpr std::size_t capacity = 8;

    void post(std::uint64_t frameIndex, double seconds);
    // Appends one report per held entry, in posting order, and empties the mailbox.
    void drain(std::vector<GPUReport>& into);

private:
    struct State {
        std::array<std::uint64_t, capacity> indices{};
        std::array<double, capacity> seconds{};
        std::size_t count = 0;
    };

    std::mutex lock_;
    State state_;
};

}  // namespace rf
