#pragma once

// A small notification centre for device events: observers connect a callback and stay
// connected while they hold the returned subscription. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace rf {

// Disconnects on destruction; movable, not copyable.
class Subscription final {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto c = std::exchange(cancel_, {})) c();
    }

private:
    std::function<void()> cancel_;
};

template <typename... Args>
class Signal final {
public:
    using Slot = std::function<void(Args...)>;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // The slot may outlive the signal's owner: the subscription then does nothing.
    [[nodiscard]] Subscription connect(Slot slot) {
        const std::uint64_t id = state_->nextID++;
        state_->slots.push_back({id, std::make_shared<Slot>(std::move(slot))});
        std::weak_ptr<State> weak = state_;
        return Subscription([weak, id] {
            if (auto state = weak.lock())
                std::erase_if(state->slots, [id](const auto& e) { return e.id == id; });
        });
    }

    // Calls every slot connected when the emission starts and still connected when its
    // turn comes, so an observer may disconnect itself or others from inside.
    void emit(Args... args) const {
        auto state = state_;
        std::vector<std::uint64_t> ids;
        ids.reserve(state->slots.size());
        for (const auto& e : state->slots) ids.push_back(e.id);
        for (const std::uint64_t id : ids) {
            std::shared_ptr<Slot> slot;
            for (const auto& e : state->slots) {
                if (e.id == id) slot = e.slot;
            }
            if (slot && *slot) (*slot)(args...);
        }
    }

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Slot> slot;
    };
    struct State {
        std::uint64_t nextID = 1;
        std::vector<Entry> slots;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace rf
