#pragma once

// The one way to observe: an `ObserverList` tells its observers what changed, and each observer
// stays for exactly as long as the `Subscription` it was handed. Observers rely on this list's
// guarantees instead of guarding themselves:
// - an observer whose handle went (destroyed or cancelled) is never called again, also when it
//   goes during a notification, from its own call or from another observer's;
// - an observer subscribed during a notification hears the next notification, not that one;
// - an observer may notify the same list again: the inner notification reaches every current
//   observer first, then the outer one goes on with its own observers still subscribed;
// - the list may go during a notification (an observer ends the list's owner): nobody else is
//   called for that notification;
// - a handle may outlive its list; it then does nothing.
// A list, its notifications and its handles belong to one thread (the main thread, for every
// model of the app); a handle may be moved across to it.
//
// It lives beside the log because every module that observes (the settings, the account, the
// app's models, the input devices) already depends on Logging and on nothing else in common.

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace rf {

// Ends what it was given on destruction or `cancel()`, once; movable, not copyable.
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
        if (auto cancel = std::exchange(cancel_, {})) cancel();
    }
    bool active() const { return static_cast<bool>(cancel_); }

    // One handle for several: they end in the reverse order of `parts`, the last wired first.
    template <typename... Parts>
    static Subscription all(Parts... parts) {
        auto held = std::make_shared<std::vector<Subscription>>();
        held->reserve(sizeof...(parts));
        (held->push_back(std::move(parts)), ...);
        return Subscription([held] {
            while (!held->empty()) held->pop_back();
        });
    }

private:
    std::function<void()> cancel_;
};

template <typename... Args>
class ObserverList final {
public:
    using Observer = std::function<void(Args...)>;

    ObserverList() = default;
    ~ObserverList() { state_->ended = true; }
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    [[nodiscard]] Subscription subscribe(Observer observer) {
        auto entry = std::make_shared<Entry>(std::move(observer));
        state_->entries.push_back(entry);
        // The handle keeps neither the list nor the observer (and what it captured) alive.
        return Subscription(
            [list = std::weak_ptr<State>(state_), weakEntry = std::weak_ptr<Entry>(entry)] {
                const std::shared_ptr<Entry> gone = weakEntry.lock();
                if (gone == nullptr) return;
                gone->subscribed = false;
                if (const auto state = list.lock()) std::erase(state->entries, gone);
            });
    }

    void notify(Args... args) const {
        // The round holds its observers (one may drop its own handle while it runs) and the
        // list's state (one may end the list's owner).
        const std::shared_ptr<State> state = state_;
        const std::vector<std::shared_ptr<Entry>> round = state->entries;
        for (const std::shared_ptr<Entry>& entry : round) {
            if (state->ended) return;
            if (entry->subscribed) entry->observer(args...);
        }
    }

    // Writes `value` into `field` and tells the observers `which` changed, unless nothing
    // changes.
    template <typename T>
    void assign(T& field, std::type_identity_t<T> value, Args... which) const {
        if (field == value) return;
        field = std::move(value);
        notify(which...);
    }

    std::size_t size() const { return state_->entries.size(); }

private:
    struct Entry {
        explicit Entry(Observer call) : observer(std::move(call)) {}
        Observer observer;
        bool subscribed = true;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
        bool ended = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace rf
