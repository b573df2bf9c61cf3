#pragma once

// The hand-over buffer between the network side and the session's thread: first in, first
// out, bounded both in items and in bytes so that no peer can make it grow without limit.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace rf {

template <typename T>
class Inbox final {
public:
    // Every inbox of the system holds at most this many items, whatever their size.
    static constexpr std::int64_t maxCount = 256;
    // 256 datagrams of 1,400 bytes.
    static constexpr std::int64_t defaultMaxBytes = 358400;

    using SizeFunction = std::function<std::int64_t(const T&)>;

    explicit Inbox(SizeFunction size, std::int64_t maxBytes = defaultMaxBytes)
        : maxBytes_(maxBytes), size_(std::move(size)) {}

    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    // Appends the item when both limits allow it; otherwise leaves the inbox unchanged.
    bool push(T item) {
        std::lock_guard guard(lock_);
        const std::int64_t n = size_(item);
        if (static_cast<std::int64_t>(items_.size()) >= maxCount || bytes_ + n > maxBytes_) {
            return false;
        }
        items_.push_back(std::move(item));
        bytes_ += n;
        return true;
    }

    // Takes every waiting item, oldest first. The inbox keeps an empty list of the same
    // capacity so the next items need no regrowth.
    std::vector<T> drain() {
        std::lock_guard guard(lock_);
        if (items_.empty()) {
            return {};
        }
        std::vector<T> fresh;
        fresh.reserve(items_.capacity());
        std::swap(fresh, items_);
        bytes_ = 0;
        return fresh;
    }

    std::int64_t bytes() const {
        std::lock_guard guard(lock_);
        return bytes_;
    }
    std::size_t count() const {
        std::lock_guard guard(lock_);
        return items_.size();
    }
    std::size_t capacity() const {
        std::lock_guard guard(lock_);
        return items_.capacity();
    }
    std::int64_t maxBytes() const { return maxBytes_; }

private:
    mutable std::mutex lock_;
    std::vector<T> items_;
    std::int64_t bytes_ = 0;
    const std::int64_t maxBytes_;
    const SizeFunction size_;
};

// The size of a byte-array item: its length.
inline std::int64_t byteCountOf(const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::int64_t>(bytes.size());
}

}  // namespace rf
