#pragma once

// Storage a session keeps between calls and lends to one call at a time. A call that
// re-enters the session (an owner calling back from inside an event) then gets fresh
// storage of its own instead of overwriting what the outer call still reads, and the
// storage goes home at the end of the call unless the session was released meanwhile.

#include <utility>

#include "Logging/Lifetime.hpp"

namespace rf {

template <typename T>
class Lent final {
public:
    // `alive` reads false once the owner of `home` is gone.
    Lent(T& home, Lifetime::Watch alive)
        : home_(home), alive_(std::move(alive)), value_(std::move(home)) {}
    ~Lent() {
        if (alive_) {
            home_ = std::move(value_);
        }
    }
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;

    T& operator*() { return value_; }
    const T& operator*() const { return value_; }
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }

private:
    T& home_;
    Lifetime::Watch alive_;
    T value_;
};

}  // namespace rf
