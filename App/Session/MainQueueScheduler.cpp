/*
 * Runs the session scheduler on the main queue: uptime reads the injected clock, and schedule
 * posts the task to run after the delay.
 */
#include "App/Session/MainQueueScheduler.hpp"

#include "App/Shell/MainQueue.hpp"

namespace rf {

MainQueueScheduler::MainQueueScheduler(MainQueue& mainQueue, std::function<double()> clock)
    : mainQueue_(mainQueue), clock_(std::move(clock)) {}

double MainQueueScheduler::uptime() const { return clock_(); }

void MainQueueScheduler::schedule(double delay, std::function<void()> task) {
    mainQueue_.postAfter(delay, std::move(task));
}

}  // namespace rf
