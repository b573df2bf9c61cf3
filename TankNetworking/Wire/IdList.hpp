#pragma once

// Received ids are checked for duplicates and membership by sorting a copy. Messages hold a
// few dozen ids, so a stack buffer serves them without allocating; anything larger goes to
// the heap.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rf::WireCodec {

class IdList final {
public:
    template <typename Range, typename IdOf>
    IdList(const Range& elements, IdOf idOf) : size_(elements.size()) {
        if (size_ > inlineCapacity) {
            heap_.resize(size_);
        }
        std::int64_t* ids = data();
        for (std::size_t i = 0; i < size_; ++i) {
            ids[i] = idOf(elements[i]);
        }
        std::sort(ids, ids + size_);
    }
    IdList(const IdList&) = delete;
    IdList& operator=(const IdList&) = delete;

    bool hasDuplicates() const {
        const auto ids = sorted();
        return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
    }
    // Both hold the same ids, however often each appears.
    bool sameSetAs(const IdList& other) const {
        const auto mine = sorted();
        const auto theirs = other.sorted();
        std::size_t i = 0;
        std::size_t k = 0;
        while (i < mine.size() || k < theirs.size()) {
            if (i == mine.size() || k == theirs.size() || mine[i] != theirs[k]) {
                return false;
            }
            const std::int64_t id = mine[i];
            while (i < mine.size() && mine[i] == id) {
                ++i;
            }
            while (k < theirs.size() && theirs[k] == id) {
                ++k;
            }
        }
        return true;
    }

private:
    static constexpr std::size_t inlineCapacity = 256;
    std::int64_t* data() { return heap_.empty() ? inline_.data() : heap_.data(); }
    std::span<const std::int64_t> sorted() const {
        return {heap_.empty() ? inline_.data() : heap_.data(), size_};
    }

    std::size_t size_;
    std::array<std::int64_t, inlineCapacity> inline_;  // only the first size_ are ever read
    std::vector<std::int64_t> heap_;
};

}  // namespace rf::WireCodec
