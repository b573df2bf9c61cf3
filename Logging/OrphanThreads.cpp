#include "Logging/OrphanThreads.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace rf::OrphanThreads {
namespace {

struct Orphans final {
    std::mutex mutex;
    std::vector<std::thread> threads;

    // The exit handlers run after main: no handed-over thread is left running while the
    // statics it might still touch are destroyed.
    ~Orphans() { joinAllButCaller(); }

    void joinAllButCaller() {
        std::vector<std::thread> joining;
        {
            std::lock_guard lock(mutex);
            const auto self = std::this_thread::get_id();
            const auto keep = std::stable_partition(
                threads.begin(), threads.end(),
                [self](const std::thread& thread) { return thread.get_id() == self; });
            joining.assign(std::make_move_iterator(keep), std::make_move_iterator(threads.end()));
            threads.erase(keep, threads.end());
        }
        // Outside the lock: a thread on its way out may still hand over another.
        for (std::thread& thread : joining) thread.join();
    }
};

Orphans& orphans() {
    static Orphans instance;
    return instance;
}

}  // namespace

void adopt(std::thread thread) {
    if (!thread.joinable()) return;
    Orphans& all = orphans();
    std::lock_guard lock(all.mutex);
    all.threads.push_back(std::move(thread));
}

void joinAll() { orphans().joinAllButCaller(); }

}  // namespace rf::OrphanThreads
