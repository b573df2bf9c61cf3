#include "TankNetworking/Sockets/NetworkQueue.hpp"

#include <pthread.h>

#include <chrono>

#include <asio/executor_work_guard.hpp>

#include "Logging/Log.hpp"
#include "Logging/OrphanThreads.hpp"

namespace rf {
namespace {

thread_local const void* currentLoop = nullptr;

}  // namespace

std::shared_ptr<NetworkThread> NetworkThread::make() {
    return std::shared_ptr<NetworkThread>(new NetworkThread());
}

NetworkThread::NetworkThread() : state_(std::make_shared<State>()) {
    std::promise<void> started;
    auto startedFuture = started.get_future();
    thread_ = std::thread([state = state_, &started] {
        // Thread names are at most 15 characters.
        pthread_setname_np(pthread_self(), "rf-network");
        currentLoop = state.get();
        auto work = asio::make_work_guard(state->context);
        started.set_value();
        for (;;) {
            try {
                state->context.run();
                break;
            } catch (const std::exception& error) {
                // A handler must not take the whole network down with it.
                Log::network().fault("Network handler failed: {}", Log::describe(error));
            }
        }
        currentLoop = nullptr;
    });
    startedFuture.wait();
}

NetworkThread::~NetworkThread() {
    state_->context.stop();
    if (thread_.get_id() == std::this_thread::get_id()) {
        // The last reference went in a handler: the loop ends once it returns, on state it
        // shares with no one, and the thread is joined later.
        OrphanThreads::adopt(std::move(thread_));
    } else if (thread_.joinable()) {
        thread_.join();
    }
}

namespace detail {

void pauseForSpin() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

bool spinUntil(const std::atomic<bool>& flag) {
    // About the cost of two thread wake-ups; beyond that, sleeping is cheaper.
    constexpr auto spinLimit = std::chrono::microseconds(50);
    const auto deadline = std::chrono::steady_clock::now() + spinLimit;
    for (int round = 0;; ++round) {
        if (flag.load(std::memory_order_acquire)) {
            return true;
        }
        if ((round & 63) == 63 && std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pauseForSpin();
    }
}

}  // namespace detail

bool NetworkThread::isCurrent() const { return currentLoop == state_.get(); }

}  // namespace rf
