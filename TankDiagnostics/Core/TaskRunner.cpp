#include "TankDiagnostics/Core/TaskRunner.hpp"

#include <thread>

namespace rf {

// Jobs capture what they need by value and post their result; nothing waits for the thread.
void WorkerTaskRunner::runInBackground(Job job) { std::thread(std::move(job)).detach(); }

}  // namespace rf
