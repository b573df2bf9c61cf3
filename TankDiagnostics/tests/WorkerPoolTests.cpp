#include "TankDiagnostics/Core/WorkerPool.hpp"

#include "Logging/Log.hpp"
#include "Logging/OrphanThreads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace rf {
namespace {

// Holds the jobs that wait on it until opened.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void waitForWaiting(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

TEST(WorkerPool, RunsAtMostItsThreadsAtOnceAndRefusesPastItsQueue) {
    Gate gate;
    std::atomic<int> running{0}, mostAtOnce{0}, finished{0};
    auto pool = std::make_unique<WorkerPool>(2, 3);
    const auto job = [&] {
        const int now = ++running;
        for (int seen = mostAtOnce; now > seen && !mostAtOnce.compare_exchange_weak(seen, now);) {
        }
        gate.wait();
        --running;
        ++finished;
    };
    EXPECT_TRUE(pool->submit(job));
    EXPECT_TRUE(pool->submit(job));
    gate.waitForWaiting(2);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool->submit(job)) << i;
    EXPECT_FALSE(pool->submit(job)) << "three already wait";

    gate.open();
    // The waiting jobs run as the first two finish.
    while (finished < 5) std::this_thread::yield();
    EXPECT_EQ(mostAtOnce, 2);
}

// An error a job lets escape must not end the process from a worker thread.
TEST(WorkerPool, AJobThatThrowsIsLoggedAndTheWorkerGoesOn) {
    LogCapture capture;
    std::atomic<int> ran{0};
    {
        WorkerPool pool(1, 4);
        EXPECT_TRUE(pool.submit([] { throw std::length_error("past the format's limits"); }));
        EXPECT_TRUE(pool.submit([] { throw 7; }));
        EXPECT_TRUE(pool.submit([&] { ++ran; }));
        while (ran == 0) std::this_thread::yield();
    }
    EXPECT_EQ(capture.messages("diagnostics"),
              (std::vector<std::string>{"Background job failed: std::length_error",
                                        "Background job failed: non-standard exception"}));
}

TEST(WorkerPool, TheOwnerWaitsForARunningJobAndDropsTheWaitingOnes) {
    Gate gate;
    std::atomic<bool> ranToTheEnd{false}, waitingRan{false};
    auto pool = std::make_unique<WorkerPool>(1, 4);
    pool->submit([&] {
        gate.wait();
        ranToTheEnd = true;
    });
    // The waiting job tells when it is dropped, so the running one finishes only after the
    // owner has let go of the queue: opened any sooner, the worker could take the waiting job
    // before the owner drops it.
    std::atomic<bool> waitingDropped{false};
    auto dropSignal = std::shared_ptr<int>(new int(0), [&waitingDropped](int* token) {
        delete token;
        waitingDropped = true;
    });
    pool->submit([&, dropSignal] { waitingRan = true; });
    dropSignal.reset();
    gate.waitForWaiting(1);
    std::thread opener([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!waitingDropped && std::chrono::steady_clock::now() < limit) {
            std::this_thread::yield();
        }
        gate.open();
    });
    pool.reset();
    opener.join();
    EXPECT_TRUE(ranToTheEnd) << "joined, not left running";
    EXPECT_FALSE(waitingRan);
}

// Set when the thread that last marked it ends.
struct WorkerPoolThreadEnd {
    std::atomic<bool>* ended = nullptr;
    ~WorkerPoolThreadEnd() {
        if (ended) *ended = true;
    }
};

TEST(WorkerPool, AJobHoldingTheLastOwnerEndsThePoolOnItsOwnThread) {
    for (int run = 0; run < 20; ++run) {
        std::atomic<bool> done{false};
        std::atomic<bool> threadEnded{false};
        auto pool = std::make_shared<WorkerPool>(2, 4);
        ASSERT_TRUE(pool->submit([pool, &done, &threadEnded]() mutable {
            thread_local WorkerPoolThreadEnd mark;
            mark.ended = &threadEnded;
            pool.reset();
            done = true;
        }));
        pool.reset();
        while (!done) std::this_thread::yield();
        // The thread that could not join itself is joined with the others handed over.
        OrphanThreads::joinAll();
        EXPECT_TRUE(threadEnded) << "joined, not left running";
    }
}

}  // namespace
}  // namespace rf
