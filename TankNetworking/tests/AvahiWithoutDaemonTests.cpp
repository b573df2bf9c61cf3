/*
 * Checks that the Avahi-backed browser, advertisement and resolver stay quiet when no service
 * discovery daemon can be reached. The fixture points the system bus at a path that does not exist
 * for each test and restores the variable afterwards. It also plays the main thread: the browser
 * is given post(), so its jobs queue up, and waitForLine polls the captured network log and is
 * woken by each post. runMain then drains that queue on the test thread, so status changes become
 * visible only after it runs.
 */
#include "TankNetworking/Sockets/AvahiDnsServiceBrowser.hpp"
#include "TankNetworking/Sockets/AvahiServiceResolver.hpp"
#include "TankNetworking/Sockets/GameBrowser.hpp"
#include "TankNetworking/Sockets/ServiceAdvertisement.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

#include <gtest/gtest.h>

#include "Logging/Log.hpp"

namespace rf::testing {
namespace {

// Points the Avahi client at a system bus that does not exist, so these tests never reach
// a real daemon (or the machine's network) whatever runs on this machine.
class AvahiWithoutDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps any existing address so TearDown can put it back; if none was set, TearDown unsets
        // the variable rather than leaving the fake path behind for later tests.
        if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
            saved_ = old;
        }
        // The final 1 overwrites whatever value is already present.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/rumblefield-test-bus", 1);
    }
    void TearDown() override {
        if (saved_) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_->c_str(), 1);
        } else {
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }

    // Waits for a line in the network log, running posted main-thread jobs meanwhile.
    bool waitForLine(const LogCapture& capture, const std::string& line) {
        // Gives up after ten seconds and returns false, so a missing line fails the expectation
        // instead of hanging the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::unique_lock lock(mutex_);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto lines = capture.messages("network");
            if (std::find(lines.begin(), lines.end(), line) != lines.end()) {
                return true;
            }
            // Releases the mutex while waiting; a post() wakes it early, otherwise it rechecks the
            // log every 20 ms.
            posted_.wait_for(lock, std::chrono::milliseconds(20));
        }
        return false;
    }
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
        posted_.notify_all();
    }
    // Swaps the queue out under the lock and runs the jobs unlocked, so a job that posts again
    // lands in the fresh queue for a later runMain instead of blocking on mutex_.
    void runMain() {
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(queue_);
        }
        for (auto& job : jobs) {
            job();
        }
    }

private:
    std::optional<std::string> saved_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

TEST_F(AvahiWithoutDaemon, BrowserWaitsAndKeepsScanning) {
    LogCapture capture;
    std::vector<GameBrowser::Status> statuses;
    GameBrowser browser([this](std::function<void()> job) { post(std::move(job)); });
    browser.setOnStatusChange([&](GameBrowser::Status status) { statuses.push_back(status); });
    browser.start();
    EXPECT_TRUE(waitForLine(
        capture,
        "Browser waiting: rf::DnsServiceDiscoveryError (code -26), local network denied false"));
    EXPECT_TRUE(waitForLine(capture,
                            "the Avahi daemon is not running: games on the local network can't "
                            "be found or shared until it starts"));
    // The browser's status changes reach the callback only through posted jobs, so status() and
    // statuses are checked after draining them.
    runMain();
    EXPECT_EQ(browser.status(), GameBrowser::Status::scanning);
    browser.stop();
    // Waiting for the daemon does not move the browser off scanning; only stop() moves it on,
    // which gives exactly two recorded statuses.
    EXPECT_EQ(statuses, (std::vector<GameBrowser::Status>{GameBrowser::Status::scanning,
                                                          GameBrowser::Status::stopped}));
}

TEST_F(AvahiWithoutDaemon, AdvertisementWaitsAndSaysSo) {
    LogCapture capture;
    ServiceAdvertisement advertisement;
    advertisement.publish("Alice", 5000, makeTXTRecord({"Alice", 7, 1, 10, std::nullopt}));
    EXPECT_TRUE(waitForLine(capture, "Advertising waits for the service discovery daemon"));
    // With no daemon the advertisement neither fails nor registers: it stays waiting with no
    // registered name until withdraw() returns it to idle.
    EXPECT_EQ(advertisement.state(), ServiceAdvertisement::State::waitingForDaemon);
    EXPECT_FALSE(advertisement.registeredName());
    advertisement.withdraw();
    EXPECT_EQ(advertisement.state(), ServiceAdvertisement::State::idle);
}

TEST_F(AvahiWithoutDaemon, ResolveCompletesWithNothing) {
    AvahiServiceResolver resolver;
    int completions = 0;
    // Seeded with a value so that a completion handing back nothing shows up as a change.
    std::optional<ResolvedService> result = ResolvedService{"x", 1};
    resolver.resolve({"Alice", "_rumblefield._tcp", "local", 0},
                     [&](std::optional<ResolvedService> r) {
                         ++completions;
                         result = r;
                     });
    // Checked straight after resolve() returns, so the callback must already have run once,
    // without any main-thread draining.
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(result);
}

}  // namespace
}  // namespace rf::testing
