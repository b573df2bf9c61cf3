/*
 * Keeps posted jobs in a plain vector and timers in a heap ordered by deadline and then posting
 * order, all under one mutex. A condition variable lets `wait` sleep until `post` or `postAfter`
 * adds work. `drain` takes the work out while holding the lock and runs it after releasing it.
 * `MainQueueHandle` holds a queue pointer behind its own mutex; `close` clears that pointer, and
 * every post after that is dropped.
 */
#include "App/Shell/MainQueue.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace rf {

namespace {

// std::push_heap keeps the greatest element first, so "greater" puts the earliest first.
bool laterThan(double deadlineA, std::uint64_t orderA, double deadlineB, std::uint64_t orderB) {
    // Equal deadlines fall back to the posting counter: two timers due at 5.0 with orders 3 and 4
    // make order 4 the "later" one, so order 3 pops first.
    if (deadlineA != deadlineB) return deadlineA > deadlineB;
    return orderA > orderB;
}

}  // namespace

double MainQueue::monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Example: tv_sec 12 and tv_nsec 500000000 give 12.5 seconds.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// An empty clock falls back to the monotonic one, so `clock_` is always callable.
MainQueue::MainQueue(Clock clock) : clock_(clock ? std::move(clock) : Clock(&monotonicSeconds)) {}

void MainQueue::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    // Notifying after the lock is released lets the woken `wait` take the mutex at once.
    wakeUp_.notify_all();
}

MainQueue::TimerID MainQueue::postAfter(double seconds, Job job) {
    // NaN or negative delays run on the next drain rather than never.
    const double delay = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
    // Example: with the clock at 10.0 and seconds -3, the delay is 0 and the deadline is 10.0, so
    // the timer runs on the next drain.
    const double deadline = clock_() + delay;
    TimerID id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextTimerID_++;
        // The ever-rising order counter keeps timers with equal deadlines in posting order. Ids
        // start at 1, so 0 is never handed out.
        timers_.push_back(Timer{deadline, nextOrder_++, id, std::move(job)});
        std::push_heap(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            return laterThan(a.deadline, a.order, b.deadline, b.order);
        });
    }
    wakeUp_.notify_all();
    return id;
}

void MainQueue::cancel(TimerID id) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(timers_.begin(), timers_.end(),
                                 [id](const Timer& timer) { return timer.id == id; });
    // An id that already ran or was cancelled finds nothing here.
    if (it == timers_.end()) return;
    timers_.erase(it);
    // Erasing from the middle breaks the heap property, so the heap is rebuilt.
    std::make_heap(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
        return laterThan(a.deadline, a.order, b.deadline, b.order);
    });
}

std::size_t MainQueue::drain() {
    const auto later = [](const Timer& a, const Timer& b) {
        return laterThan(a.deadline, a.order, b.deadline, b.order);
    };
    std::vector<Job> ready;
    {
        std::lock_guard lock(mutex_);
        // The swap takes exactly the jobs posted so far. Anything a running job posts lands in the
        // emptied `jobs_` and waits for the next drain.
        ready.swap(jobs_);
        const double now = clock_();
        std::vector<Timer> due;
        // `now` is read once, so a timer falling due while draining waits for the next pass.
        // Popping the heap yields due timers earliest first.
        while (!timers_.empty() && timers_.front().deadline <= now) {
            std::pop_heap(timers_.begin(), timers_.end(), later);
            due.push_back(std::move(timers_.back()));
            timers_.pop_back();
        }
        // Due timers are queued after the posted jobs, so posted jobs run first.
        for (Timer& timer : due) ready.push_back(std::move(timer.job));
    }
    // Jobs run without the lock, so a job may call `post`, `postAfter` or `cancel` without
    // deadlocking on `mutex_`.
    for (Job& job : ready) {
        if (job) job();
    }
    // Empty jobs are skipped but still counted.
    return ready.size();
}

std::optional<double> MainQueue::secondsUntilNextTimer() const {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) return std::nullopt;
    return std::max(timers_.front().deadline - clock_(), 0.0);
}

bool MainQueue::hasPendingJobs() const {
    std::lock_guard lock(mutex_);
    return !jobs_.empty();
}

void MainQueue::wait(double maxSeconds) {
    std::unique_lock lock(mutex_);
    // The limit is the smaller of `maxSeconds` and the time to the earliest timer. Example:
    // maxSeconds 0.5 with a timer due in 0.2 gives 0.2.
    double limit = std::isnan(maxSeconds) ? 0.0 : std::max(maxSeconds, 0.0);
    if (!timers_.empty())
        limit = std::min(limit, std::max(timers_.front().deadline - clock_(), 0.0));
    // Returns at once when a job is pending or a timer is already due.
    if (!jobs_.empty() || limit <= 0.0) return;
    const std::size_t timerCount = timers_.size();
    // Wakes on a new job or on any change in the timer count, whether from `postAfter` or
    // `cancel`. Spurious wakeups are re-checked by the predicate.
    wakeUp_.wait_for(lock, std::chrono::duration<double>(limit),
                     [&] { return !jobs_.empty() || timers_.size() != timerCount; });
}

bool MainQueueHandle::post(MainQueue::Job job) {
    const std::lock_guard lock(mutex_);
    if (queue_ == nullptr) return false;
    // The handle's lock stays held across the queue's post, so `close` cannot finish while this
    // post is still running.
    queue_->post(std::move(job));
    return true;
}

void MainQueueHandle::close() {
    const std::lock_guard lock(mutex_);
    queue_ = nullptr;
}

std::function<void(MainQueue::Job)> MainQueueHandle::poster(
    std::shared_ptr<MainQueueHandle> handle) {
    // The captured shared pointer keeps the handle alive. The Boolean result of `post` is
    // discarded.
    return [handle = std::move(handle)](MainQueue::Job job) { handle->post(std::move(job)); };
}

}  // namespace rf
