// The connectivity flag and its change reports over a scripted path monitor, the routing rule as
// a table, the real netlink monitor in a private network namespace, and the check-in timing.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <future>

#include "Logging/OrphanThreads.hpp"
#include "RavoRovurar/Platform/BackendConnectivity.hpp"
#include "TestSupport.hpp"

// Passed to posix_spawnp so the spawned commands inherit this process's environment.
extern char** environ;

namespace rf {
namespace {

// Keeps the handler given to start and lets the test push path states by hand; after cancel it
// drops every update, like a monitor that has stopped.
class ScriptedPathMonitor final : public PathMonitor {
public:
    void start(std::function<void(bool)> onUpdate) override { handler = std::move(onUpdate); }
    void cancel() override { cancelled = true; }
    void update(bool satisfied) {
        if (!cancelled && handler) handler(satisfied);
    }
    std::function<void(bool)> handler;
    bool cancelled = false;
};

// The flag starts false, so a first false is no flip and is not reported, and a repeated true is
// reported once. After stop, the later false neither reaches the callback nor changes the flag,
// leaving three reports: true, false, true.
TEST(BackendConnectivity, ReportsOnlyFlips) {
    auto monitor = std::make_shared<ScriptedPathMonitor>();
    BackendConnectivity connectivity(monitor);
    EXPECT_FALSE(connectivity.isOnline());
    std::vector<bool> reports;
    connectivity.start([&](bool online) { reports.push_back(online); });
    monitor->update(false);
    EXPECT_TRUE(reports.empty());
    monitor->update(true);
    monitor->update(true);
    EXPECT_TRUE(connectivity.isOnline());
    monitor->update(false);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    monitor->update(true);
    connectivity.stop();
    monitor->update(false);
    EXPECT_TRUE(connectivity.isOnline());
    EXPECT_EQ(reports.size(), 3u);
}

// The monitor outlives the connectivity object, and an update after that object is gone reaches no
// callback.
TEST(BackendConnectivity, AnUpdateAfterTheObjectIsGoneDoesNothing) {
    auto monitor = std::make_shared<ScriptedPathMonitor>();
    int reports = 0;
    {
        BackendConnectivity connectivity(monitor);
        connectivity.start([&](bool) { ++reports; });
    }
    monitor->update(true);
    EXPECT_EQ(reports, 0);
}

// The client asks the connectivity flag before sending; the monitor never reported, so the call
// fails with the offline transport error.
TEST(BackendConnectivity, AnOfflineClientSendsNothing) {
    auto monitor = std::make_shared<ScriptedPathMonitor>();
    BackendConnectivity connectivity(monitor);
    const auto client = test::clientFor("https://127.0.0.1:1/api", nullptr,
                                        [&] { return connectivity.isOnline(); });
    try {
        client.account("t");
        ADD_FAILURE();
    } catch (const BackendError& error) {
        EXPECT_EQ(error, BackendError::transport("offline"));
    }
}

TEST(PathRule, ADefaultRouteThroughAnUpNonLoopbackLink) {
    // Each link is given as index, up and loopback; lo is up and loopback, eth is up, and wlan is
    // down.
    const NetworkLink lo{1, true, true}, eth{2, true, false}, wlan{3, false, false};
    struct Case {
        const char* why;
        std::vector<NetworkRoute> routes;
        bool satisfied;
    };
    // Each route is given as default flag and next-hop link indexes. Only a default route with at
    // least one hop on a known, up, non-loopback link satisfies the path; the multipath case
    // passes through hop 2 alone.
    const std::vector<Case> cases{
        {"default via an up link", {{true, {2}}}, true},
        {"no routes", {}, false},
        {"only a subnet route", {{false, {2}}}, false},
        {"default via a down link", {{true, {3}}}, false},
        {"default via loopback", {{true, {1}}}, false},
        {"multipath with one usable hop", {{true, {3, 2}}}, true},
        {"default via an unknown link", {{true, {9}}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathSatisfied({lo, eth, wlan}, c.routes), c.satisfied) << c.why;
    }
}

// Up to one failure gives 300 seconds, and each further failure doubles it (2 → 600, 3 → 1200, 4 →
// 2400) until the cap of 3600 from five on; negative counts act like zero.
TEST(CheckInSchedule, Delays) {
    EXPECT_EQ(CheckInSchedule::successInterval, 86400);
    const std::vector<std::pair<int, double>> delays{{-3, 300}, {0, 300},  {1, 300},
                                                     {2, 600},  {3, 1200}, {4, 2400},
                                                     {5, 3600}, {6, 3600}, {100, 3600}};
    for (const auto& [failures, seconds] : delays) {
        EXPECT_EQ(CheckInSchedule::retryDelay(failures), seconds) << failures;
    }
}

// Looks the program up on PATH, waits for it and returns its exit code, or -1 if spawning failed
// or the child did not exit normally. The arguments are taken by value so data() yields writable
// strings.
int run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only inside in-private-netns: the namespace starts with nothing usable.
TEST(NetlinkPathMonitor, FollowsLinksAndRoutesOfTheKernel) {
    if (std::getenv("RF_TEST_PRIVATE_NETNS") == nullptr) {
        GTEST_SKIP() << "needs a private network namespace (RavoRovurar/tests/in-private-netns)";
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> reports;
    BackendConnectivity connectivity;
    // Reports come from another thread, so they are kept under the mutex and announced through the
    // condition variable.
    connectivity.start([&](bool online) {
        std::lock_guard lock(mutex);
        reports.push_back(online);
        changed.notify_all();
    });
    const auto waitFor = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return reports.size() >= count; });
    };
    // The veth pair gives rf0 an address and an up peer, but with no default route yet the flag
    // stays false.
    ASSERT_EQ(run({"ip", "link", "set", "lo", "up"}), 0);
    ASSERT_EQ(run({"ip", "link", "add", "rf0", "type", "veth", "peer", "name", "rf1"}), 0);
    ASSERT_EQ(run({"ip", "link", "set", "rf1", "up"}), 0);
    ASSERT_EQ(run({"ip", "addr", "add", "198.51.100.2/24", "dev", "rf0"}), 0);
    ASSERT_EQ(run({"ip", "link", "set", "rf0", "up"}), 0);
    EXPECT_FALSE(connectivity.isOnline());
    // The default route through rf0 makes the path usable, which should bring the first report,
    // true.
    ASSERT_EQ(run({"ip", "route", "add", "default", "via", "198.51.100.1", "dev", "rf0"}), 0);
    ASSERT_TRUE(waitFor(1));
    EXPECT_TRUE(connectivity.isOnline());
    // Taking rf0 down leaves the default route without a usable link, which should bring the
    // second report, false.
    ASSERT_EQ(run({"ip", "link", "set", "rf0", "down"}), 0);
    ASSERT_TRUE(waitFor(2));
    EXPECT_FALSE(connectivity.isOnline());
    connectivity.stop();
    // Bringing the link and route back would satisfy the path again, but no third report may
    // follow.
    ASSERT_EQ(run({"ip", "link", "set", "rf0", "up"}), 0);
    ASSERT_EQ(run({"ip", "route", "add", "default", "via", "198.51.100.1", "dev", "rf0"}), 0);
    // Stop has joined the monitor's worker: nothing more can arrive, the flag keeps its value.
    std::lock_guard lock(mutex);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_FALSE(connectivity.isOnline());
}

// The first update comes from reading the tables at start, which needs no private namespace.
TEST(NetlinkPathMonitor, AnUpdateMayCancelOrDropTheLastOwnerAndTheWorkerIsStillJoined) {
    // In each round the first update, running on the monitor's worker, either cancels the monitor
    // or drops the last shared pointer to it.
    enum class InUpdate { cancel, dropLastOwner };
    for (const InUpdate action : {InUpdate::cancel, InUpdate::dropLastOwner}) {
        SCOPED_TRACE(action == InUpdate::cancel ? "cancel" : "drop the last owner");
        std::atomic<bool> workerEnded{false};
        std::atomic<int> updates{0};
        std::promise<void> updated;
        auto monitor = makeNetlinkPathMonitor();
        // The update owns the monitor only where it is to drop the last owner.
        auto owner = std::make_shared<std::shared_ptr<PathMonitor>>(
            action == InUpdate::dropLastOwner ? monitor : nullptr);
        // Kept so start can still be called after monitor itself has been reset.
        PathMonitor* const raw = monitor.get();
        if (action == InUpdate::dropLastOwner) monitor.reset();
        raw->start([&, action, owner, raw](bool) {
            struct EndMark {
                std::atomic<bool>* ended = nullptr;
                ~EndMark() {
                    if (ended) *ended = true;
                }
            };
            // The thread_local mark is destroyed when the worker thread exits, so workerEnded
            // turns true only once that thread has finished.
            thread_local EndMark mark;
            mark.ended = &workerEnded;
            // Every call is counted, but only the first acts; a count of one shows no further
            // update arrived.
            if (++updates > 1) return;
            if (action == InUpdate::cancel) {
                raw->cancel();
            } else {
                owner->reset();
            }
            updated.set_value();
        });
        // Leaves the callback's capture as the last owner.
        owner.reset();
        updated.get_future().wait();
        // Cancelled from the worker, the monitor is destroyed here and joins it; ended on the
        // worker, it handed the worker over to be joined.
        monitor.reset();
        // Joins any worker handed over when the monitor ended on its own thread, so workerEnded
        // can be checked afterwards.
        OrphanThreads::joinAll();
        EXPECT_TRUE(workerEnded) << "joined, not left running";
        EXPECT_EQ(updates, 1);
    }
}

}  // namespace
}  // namespace rf
