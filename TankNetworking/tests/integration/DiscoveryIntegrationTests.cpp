// Advertising and browsing against two real avahi-daemons joined by a link in private
// network namespaces. Run only through scripts/netns-discovery-test, which starts them and
// tells the test the two system buses: the host side publishes on one, the browser
// listens on the other, so every result has crossed the link by multicast DNS.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "TankNetworking/AvahiDnsServiceBrowser.hpp"
#include "TankNetworking/GameBrowser.hpp"
#include "TankNetworking/ServiceAdvertisement.hpp"
#include "TankNetworking/TxtRecord.hpp"

namespace rf::testing {
namespace {

using namespace std::chrono_literals;

// Generous: announcements go out at once, but the daemons probe names first (about 750 ms)
// and a sanitizer build is slow.
constexpr auto eventTimeout = 20s;

// The main thread's queue, as the game's main loop would drain it.
class MainQueue {
public:
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        posted_.notify_all();
    }

    // Runs posted jobs until `done` holds or the time is up.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = eventTimeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            std::deque<std::function<void()>> jobs;
            {
                std::unique_lock lock(mutex_);
                posted_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + 50ms),
                                   [this] { return !jobs_.empty(); });
                jobs.swap(jobs_);
            }
            for (auto& job : jobs) {
                job();
            }
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> jobs_;
};

class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        hostBus_ = std::getenv("RF_DISCOVERY_HOST_BUS");
        browserBus_ = std::getenv("RF_DISCOVERY_BROWSER_BUS");
        if (hostBus_ == nullptr || browserBus_ == nullptr) {
            GTEST_SKIP() << "run through scripts/netns-discovery-test";
        }
    }

    // The Avahi client reads the bus address when it connects.
    void onHostSide() { setenv("DBUS_SYSTEM_BUS_ADDRESS", hostBus_, 1); }
    void onBrowserSide() { setenv("DBUS_SYSTEM_BUS_ADDRESS", browserBus_, 1); }

    std::unique_ptr<ServiceAdvertisement> advertise(const Advertisement& advertisement,
                                                    std::uint16_t port, bool hostSide = true) {
        hostSide ? onHostSide() : onBrowserSide();
        auto published = std::make_unique<ServiceAdvertisement>();
        published->publish(advertisement.name, port, makeTXTRecord(advertisement));
        return published;
    }

    bool waitEstablished(const ServiceAdvertisement& advertisement) {
        return main.runUntil([&] {
            return advertisement.state() == ServiceAdvertisement::State::established;
        });
    }

    void startBrowser() {
        onBrowserSide();
        browser = std::make_unique<GameBrowser>([this](std::function<void()> job) { main.post(std::move(job)); },
                                                AvahiDnsServiceBrowser::factory());
        browser->setOnChange([this](const std::vector<DiscoveredSession>& list) { changes.push_back(list); });
        browser->start();
    }

    const DiscoveredSession* listed(std::uint32_t sessionID) const {
        const auto& sessions = browser->sessions();
        const auto it = std::find_if(sessions.begin(), sessions.end(),
                                     [&](const DiscoveredSession& s) { return s.sessionID == sessionID; });
        return it == sessions.end() ? nullptr : &*it;
    }

    MainQueue main;
    LogCapture capture;
    std::unique_ptr<GameBrowser> browser;
    std::vector<std::vector<DiscoveredSession>> changes;

private:
    const char* hostBus_ = nullptr;
    const char* browserBus_ = nullptr;
};

TEST_F(Discovery, FindsAMatchSeesItChangeAndSeesItGo) {
    auto host = advertise({"Alice", 4242, 1, 8, std::nullopt}, 5000);
    startBrowser();

    ASSERT_TRUE(main.runUntil([&] { return listed(4242) != nullptr; }));
    const auto* session = listed(4242);
    EXPECT_EQ(session->id, "4242-Alice");
    EXPECT_EQ(session->name, "Alice");
    EXPECT_EQ(session->players, 1);
    EXPECT_EQ(session->maxPlayers, 8);
    EXPECT_EQ(session->protocolVersion, 2);
    EXPECT_TRUE(session->isCompatible());
    EXPECT_FALSE(session->isPeerToPeer());
    const auto& service = std::get<SessionEndpoint::Service>(session->endpoint.value);
    EXPECT_EQ(service.endpoint.name, "Alice");
    EXPECT_EQ(service.endpoint.type, "_rumblefield._tcp");
    EXPECT_EQ(service.endpoint.domain, "local");
    EXPECT_EQ(browser->status(), GameBrowser::Status::scanning);
    const auto lines = capture.messages("network");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Browsing for games"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Game seen on rfdb"), lines.end());

    // A second player joins: the record is updated in place.
    onHostSide();
    host->publish("Alice", 5000, makeTXTRecord({"Alice", 4242, 2, 8, std::nullopt}));
    ASSERT_TRUE(main.runUntil([&] { return listed(4242) != nullptr && listed(4242)->players == 2; }));
    EXPECT_EQ(host->registeredName(), "Alice");

    // The host stops.
    host->withdraw();
    ASSERT_TRUE(main.runUntil([&] { return listed(4242) == nullptr; }));
    EXPECT_FALSE(changes.empty());

    browser->stop();
    EXPECT_EQ(browser->status(), GameBrowser::Status::stopped);
}

TEST_F(Discovery, OtherDatagramPortAndOwnSessionIgnored) {
    auto host = advertise({"Dora", 17, 3, 10, 6001}, 6000);
    auto own = advertise({"Self", 99, 1, 10, std::nullopt}, 6100, false);
    startBrowser();
    browser->setIgnoredSessionID(99u);
    ASSERT_TRUE(main.runUntil([&] { return listed(17) != nullptr; }));
    // Let the own session arrive too; it must never be listed.
    ASSERT_TRUE(waitEstablished(*own));
    main.runUntil([] { return false; }, 1500ms);
    EXPECT_EQ(listed(99), nullptr);
    EXPECT_EQ(listed(17)->players, 3);
}

TEST_F(Discovery, LongNamesFitTheirLimits) {
    const std::string longName(70, 'L');
    auto host = advertise({longName, 31337, 1, 4, std::nullopt}, 5100);
    startBrowser();
    ASSERT_TRUE(main.runUntil([&] { return listed(31337) != nullptr; }));
    const auto* session = listed(31337);
    EXPECT_EQ(session->name, std::string(24, 'L'));
    EXPECT_EQ(session->id, "31337-" + std::string(63, 'L'));
    EXPECT_EQ(host->registeredName(), std::string(63, 'L'));
}

TEST_F(Discovery, NameTakenByAnotherHostGetsTheAlternative) {
    auto first = advertise({"Bob", 1001, 1, 10, std::nullopt}, 5200);
    ASSERT_TRUE(waitEstablished(*first));
    // Another machine (the other daemon) claims the same name.
    auto second = advertise({"Bob", 1002, 1, 10, std::nullopt}, 5201, false);
    ASSERT_TRUE(waitEstablished(*second));
    EXPECT_EQ(first->registeredName(), "Bob");
    EXPECT_EQ(second->registeredName(), "Bob #2");

    startBrowser();
    ASSERT_TRUE(main.runUntil([&] { return listed(1001) != nullptr && listed(1002) != nullptr; }));
    EXPECT_EQ(listed(1001)->id, "1001-Bob");
    EXPECT_EQ(listed(1002)->id, "1002-Bob #2");
    EXPECT_EQ(listed(1002)->name, "Bob");
}

TEST_F(Discovery, NameTakenOnTheSameHostGetsTheAlternative) {
    auto first = advertise({"Carol", 2001, 1, 10, std::nullopt}, 5300);
    auto second = advertise({"Carol", 2002, 1, 10, std::nullopt}, 5301);
    ASSERT_TRUE(waitEstablished(*first));
    ASSERT_TRUE(waitEstablished(*second));
    const std::set<std::string> names{*first->registeredName(), *second->registeredName()};
    EXPECT_EQ(names, (std::set<std::string>{"Carol", "Carol #2"}));
}

TEST(DiscoveryRefused, RefusalShowsAsDeniedAndFailureIsLogged) {
    const char* bus = std::getenv("RF_DISCOVERY_REFUSED_BUS");
    if (bus == nullptr) {
        GTEST_SKIP() << "run through scripts/netns-discovery-test";
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus, 1);
    LogCapture capture;
    MainQueue main;

    GameBrowser browser([&main](std::function<void()> job) { main.post(std::move(job)); },
                        AvahiDnsServiceBrowser::factory());
    browser.start();
    ASSERT_TRUE(main.runUntil([&] { return browser.status() == GameBrowser::Status::localNetworkDenied; }));
    const auto lines = capture.messages("network");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Browser waiting: rf::DnsServiceDiscoveryError (code -20), local network denied true");

    ServiceAdvertisement advertisement;
    advertisement.publish("Eve", 5400, makeTXTRecord({"Eve", 5, 1, 10, std::nullopt}));
    EXPECT_EQ(advertisement.state(), ServiceAdvertisement::State::failed);
    EXPECT_EQ(capture.messages("network").back(), "Advertising the match failed: rf::DnsServiceDiscoveryError (code -20)");
}

}  // namespace
}  // namespace rf::testing
