#pragma once

// How other threads reach the main thread, and the order in which that stops at exit. Owns
// the main queue and the one handle through which every worker, the crash reporter's hang
// watchdog, the discovery threads and the sign-in callback listener post. Made before and
// destroyed after everything that posts: it stops the hang watchdog, closes the handle (a post
// under way finishes first, later ones are dropped), and only then lets the queue go.

#include <functional>
#include <memory>

#include "App/Shell/MainQueue.hpp"

namespace rf {

class MainThreadLink final {
public:
    MainThreadLink();
    ~MainThreadLink();
    MainThreadLink(const MainThreadLink&) = delete;
    MainThreadLink& operator=(const MainThreadLink&) = delete;

    MainQueue& queue() { return queue_; }
    // Any thread, for work that may outlive the app: its job is then dropped.
    std::function<void(MainQueue::Job)> poster() const { return MainQueueHandle::poster(handle_); }

private:
    MainQueue queue_;
    std::shared_ptr<MainQueueHandle> handle_;
};

}  // namespace rf
