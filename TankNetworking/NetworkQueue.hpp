#pragma once

// The serial network queue: one thread running an Asio event loop. Every socket, timer
// and handler of the network transports lives on it, so their state needs no lock; the
// session's thread reaches that state only through NetworkQueue::sync, and received data
// only through the inboxes.

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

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
        std::packaged_task<Result()> task(std::ref(body));
        auto future = task.get_future();
        asio::post(thread_->context(), [&task] { task(); });
        return future.get();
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
