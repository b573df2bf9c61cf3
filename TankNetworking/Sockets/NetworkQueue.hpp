#pragma once

// The serial network queue: one thread running an Asio event loop. Every socket, timer
// and handler of the network transports lives on it, so their state needs no lock; the
// session's thread reaches that state only through NetworkQueue::sync, and received data
// only through the inboxes.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "TankNetworking/Sockets/SocketsLayer.hpp"

namespace rf {

class NetworkThread final {
public:
    static constexpr const char* label = "com.vellard.Rumblefield.network";

    static std::shared_ptr<NetworkThread> make();
    ~NetworkThread();
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    asio::io_context& context() { return state_->context; }
    bool isCurrent() const;

private:
    struct State {
        asio::io_context context;
    };
    NetworkThread();

    // The thread shares the loop's state, so a last reference dropped by a handler on the
    // thread itself does not destroy the loop under its own feet.
    std::shared_ptr<State> state_;
    std::thread thread_;
};

namespace detail {

// Waits briefly by spinning, since most hops finish within microseconds and waking a
// sleeping thread costs more than that; then sleeps on a condition variable.
void pauseForSpin();
bool spinUntil(const std::atomic<bool>& flag);

template <typename Result>
struct SyncCall {
    template <typename Body>
    void run(Body& body) {
        try {
            if constexpr (std::is_void_v<Result>) {
                body();
            } else {
                value.emplace(body());
            }
        } catch (...) {
            error = std::current_exception();
        }
        // Set under the lock, so the waiter cannot leave (and destroy this) before the
        // notification is done.
        std::lock_guard guard(lock);
        done.store(true, std::memory_order_release);
        finished.notify_one();
    }

    void wait() {
        spinUntil(done);
        std::unique_lock guard(lock);
        finished.wait(guard, [this] { return done.load(std::memory_order_acquire); });
    }

    Result take() {
        if (error) {
            std::rethrow_exception(error);
        }
        if constexpr (!std::is_void_v<Result>) {
            return std::move(*value);
        }
    }

    std::atomic<bool> done{false};
    std::mutex lock;
    std::condition_variable finished;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
};

}  // namespace detail

// Runs work on the network thread, inline when already there.
class NetworkQueue final {
public:
    explicit NetworkQueue(std::shared_ptr<NetworkThread> thread) : thread_(std::move(thread)) {}

    const std::shared_ptr<NetworkThread>& thread() const { return thread_; }
    asio::io_context& context() const { return thread_->context(); }
    bool isCurrent() const { return thread_->isCurrent(); }

    // Runs the body on the network thread and waits for it; returns its result and passes
    // on its exception.
    template <typename Body>
    auto sync(Body&& body) const -> std::invoke_result_t<Body&> {
        using Result = std::invoke_result_t<Body&>;
        if (thread_->isCurrent()) {
            return body();
        }
        detail::SyncCall<Result> call;
        asio::post(thread_->context(), [&call, &body] { call.run(body); });
        call.wait();
        return call.take();
    }

    // Runs the body later on the network thread.
    template <typename Body>
    void async(Body&& body) const {
        asio::post(thread_->context(), std::forward<Body>(body));
    }

private:
    std::shared_ptr<NetworkThread> thread_;
};

}  // namespace rf
