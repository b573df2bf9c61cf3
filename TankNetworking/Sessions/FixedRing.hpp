#pragma once

// The recent past of a session (buffered snapshots, commands, events) in a ring of fixed
// capacity: a new element past the capacity takes the place of the oldest, and a slot,
// once made, is reused for good, so a value that owns storage (a world, a list of events)
// keeps it from one tick to the next and steady play does not allocate.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace rf {

template <typename T, std::size_t Capacity>
class FixedRing final {
    static_assert(Capacity > 0);

public:
    static constexpr std::size_t capacity = Capacity;

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == Capacity; }

    // Oldest first: 0 is the oldest, size() - 1 the newest.
    T& operator[](std::size_t index) { return slots_[physical(index)]; }
    const T& operator[](std::size_t index) const { return slots_[physical(index)]; }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[count_ - 1]; }
    const T& back() const { return (*this)[count_ - 1]; }

    // The slot of a new newest element. While the ring fills it is made by `make`; after
    // that it is a slot no longer in use (the oldest one when the ring is full), handed
    // back as it is, so the caller overwrites it and its storage is reused.
    template <typename Make>
    T& pushSlot(Make&& make) {
        if (count_ == Capacity) {
            start_ = (start_ + 1) % Capacity;
            return back();
        }
        if (count_ == slots_.size()) {
            // Only while filling: make room behind the newest, oldest first again.
            std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(start_),
                        slots_.end());
            start_ = 0;
            slots_.push_back(std::forward<Make>(make)());
        }
        count_ += 1;
        return back();
    }

    void push(const T& value) {
        T& slot = pushSlot([&value] { return value; });
        slot = value;
    }

    // Forgets the `n` oldest elements (all of them when there are fewer); their slots stay.
    void dropOldest(std::size_t n = 1) {
        n = std::min(n, count_);
        start_ = slots_.empty() ? 0 : (start_ + n) % slots_.size();
        count_ -= n;
    }

    void clear() { dropOldest(count_); }

    // Removes every element for which `remove` is true; the others keep their order. The
    // removed ones' slots stay, to be reused.
    template <typename Remove>
    void eraseIf(Remove remove) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            if (!remove((*this)[i])) {
                if (kept != i) {
                    std::swap((*this)[kept], (*this)[i]);
                }
                ++kept;
            }
        }
        count_ = kept;
    }

    // Oldest first.
    template <typename Ring, typename Value>
    class BasicIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::remove_const_t<Value>;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        BasicIterator() = default;
        BasicIterator(Ring* ring, std::size_t index) : ring_(ring), index_(index) {}
        Value& operator*() const { return (*ring_)[index_]; }
        Value* operator->() const { return &(*ring_)[index_]; }
        BasicIterator& operator++() {
            ++index_;
            return *this;
        }
        BasicIterator operator++(int) {
            BasicIterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const BasicIterator&) const = default;

    private:
        Ring* ring_ = nullptr;
        std::size_t index_ = 0;
    };
    using Iterator = BasicIterator<FixedRing, T>;
    using ConstIterator = BasicIterator<const FixedRing, const T>;

    Iterator begin() { return {this, 0}; }
    Iterator end() { return {this, count_}; }
    ConstIterator begin() const { return {this, 0}; }
    ConstIterator end() const { return {this, count_}; }

private:
    std::size_t physical(std::size_t index) const { return (start_ + index) % slots_.size(); }

    // Grows to Capacity slots while filling and never shrinks.
    std::vector<T> slots_;
    std::size_t start_ = 0;
    std::size_t count_ = 0;
};

}  // namespace rf
