#include "TankDiagnostics/Core/TaskRunner.hpp"

#include "Logging/Log.hpp"

namespace rf {

// Jobs capture what they need by value and post their result.
bool WorkerTaskRunner::runInBackground(Job job) {
    if (!pool_.submit(std::move(job))) {
        Log::diagnostics().error("Background job refused: {} jobs already wait", maxWaiting_);
        return false;
    }
    return true;
}

}  // namespace rf
