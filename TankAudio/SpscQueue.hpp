#pragma once

// A bounded queue from one producer thread to one consumer thread that never locks,
// waits or allocates: a fixed ring of slots and two atomic counters. The game thread
// pushes, the audio callback pops; a full queue refuses the push instead of blocking.

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

namespace rf {

template <typename T, std::size_t Capacity>
class SpscQueue final {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "a power of two");
    static_assert(std::atomic<std::size_t>::is_always_lock_free);

public:
    static constexpr std::size_t capacity = Capacity;

    // Producer side. False (and nothing stored) when the queue is full.
    bool push(const T& value) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity) {
            return false;
        }
        slots_[tail & (Capacity - 1)] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer side.
    std::optional<T> pop() noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) {
            return std::nullopt;
        }
        T value = slots_[head & (Capacity - 1)];
        head_.store(head + 1, std::memory_order_release);
        return value;
    }

    // Consumer side: drops whatever is queued.
    void clear() noexcept {
        head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release);
    }

private:
    std::array<T, Capacity> slots_{};
    // Counters run freely; their difference is the fill. Apart, so the two threads do not
    // share a cache line.
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace rf
