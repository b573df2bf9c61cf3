#pragma once

// For work handed out that may come back after its owner has gone and that no subscription
// can end: a completion, a job posted to the main queue, a timer, an event raised by a part
// that the owner may end from inside that event. The owner keeps one `Lifetime`, ended by its
// destruction (or earlier by `end()`); what it handed out holds a `Watch` of it, or a callback
// made by `guard`, which does nothing once the lifetime has ended.
//
// A watch is read, and the lifetime ends, on one thread: the owner's. Work done on another
// thread posts to the owner's thread first and reads the watch there; copying a watch or a
// guarded callback across threads is safe.

#include <memory>
#include <utility>

namespace rf {

class Lifetime final {
public:
    // Whether the owner still lives; copyable, and keeps nothing of the owner alive.
    class Watch final {
    public:
        explicit operator bool() const {
            const auto alive = alive_.lock();
            return alive != nullptr && *alive;
        }

    private:
        friend class Lifetime;
        explicit Watch(std::weak_ptr<const bool> alive) : alive_(std::move(alive)) {}
        std::weak_ptr<const bool> alive_;
    };

    Lifetime() = default;
    ~Lifetime() { end(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // From now on every watch reads false, before the owner's members go.
    void end() { *alive_ = false; }
    Watch watch() const { return Watch(alive_); }

    // `body` with the same arguments, run only while the owner lives.
    template <typename Body>
    auto guard(Body body) const {
        return [alive = watch(), body = std::move(body)](auto&&... args) {
            if (alive) body(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace rf
