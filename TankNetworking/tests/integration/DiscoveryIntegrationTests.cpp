// Advertising and browsing against two real avahi-daemons joined by a link in private
// network namespaces. Run only through scripts/netns-discovery-test, which starts them and
// names the two system buses.
//
// A process reaches only one system bus (the D-Bus library keeps the first address it
// reads), so the far host is a second process: this binary started again as an agent on
// the host bus, driven line by line through a pipe. The test process itself is on the
// browser's bus, so everything the browser lists from the agent has crossed the link by
// multicast DNS.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "TankNetworking/Sockets/AvahiDnsServiceBrowser.hpp"
#include "TankNetworking/Sockets/AvahiServiceResolver.hpp"
#include "TankNetworking/Sockets/GameBrowser.hpp"
#include "TankNetworking/Sockets/NetworkTransportFactory.hpp"
#include "TankNetworking/Sockets/ServiceAdvertisement.hpp"
#include "TankNetworking/Transport/TxtRecord.hpp"

namespace rf::testing {
namespace {

using namespace std::chrono_literals;

// Generous: announcements go out at once, but the daemons probe names first (about 750 ms)
// and a sanitizer build is slow.
constexpr auto eventTimeout = 20s;
// The poll step for the agent's port and state loops, and also the longest single wait in
// MainQueue::runUntil. That way done() is checked at least this often even when no job is posted.
constexpr auto statePollInterval = 50ms;

// getline drops a trailing empty field, so the agent's answer "0\t" for an advertisement with no
// registered name gives one field, not two. An empty line gives no fields, which matches no
// request and is answered "bad request".
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    return fields;
}

// Reads four fields from index `first`: name, session ID, players and maximum players. The last
// member is left empty. For "host\tzed\tZed\t555\t1\t10" with first 2 this gives name Zed, ID 555,
// 1 player of 10.
Advertisement advertisementFrom(const std::vector<std::string>& f, std::size_t first) {
    return {f[first], static_cast<std::uint32_t>(std::stoul(f[first + 1])),
            std::stoll(f[first + 2]), std::stoll(f[first + 3]), std::nullopt};
}

// The agent: holds advertisements and host transports by key, one answer line per request.
//   publish <key> <name> <sid> <players> <max> <port>  -> ok
//   withdraw <key>                                     -> ok
//   state <key>                                        -> <state number> <registered name>
//   host <key> <name> <sid> <players> <max>            -> <TCP port> (a listening host transport)
//   hostupdate <key> <name> <sid> <players> <max>      -> ok
//   hoststop <key>                                     -> ok
int runAgent() {
    // Keyed by the test's key. "withdraw" only erases the entry, so ending an advertisement rests
    // on destroying its ServiceAdvertisement; nothing else is called on it.
    std::map<std::string, std::unique_ptr<ServiceAdvertisement>> advertisements;
    NetworkTransportFactory transports(PeerToPeerMode::whenNoNetwork);
    std::map<std::string, std::shared_ptr<HostTransport>> hosts;
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto f = splitTabs(line);
        // Waits until both the TCP and UDP ports are known, or the timeout passes, then answers
        // the TCP port or "-". A host with a key already in use replaces the old one in the map.
        if (f.size() == 6 && f[0] == "host") {
            auto host = transports.makeHost();
            host->listen(std::nullopt, advertisementFrom(f, 2));
            const auto deadline = std::chrono::steady_clock::now() + eventTimeout;
            while ((!host->tcpPort() || !host->udpPort()) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(statePollInterval);
            }
            std::cout << (host->tcpPort() ? std::to_string(*host->tcpPort()) : "-") << std::endl;
            hosts[f[1]] = std::move(host);
        } else if (f.size() == 6 && f[0] == "hostupdate" && hosts.contains(f[1])) {
            hosts[f[1]]->updateAdvertisement(advertisementFrom(f, 2));
            std::cout << "ok" << std::endl;
        } else if (f.size() == 2 && f[0] == "hoststop" && hosts.contains(f[1])) {
            // The host is stopped before its shared pointer is dropped from the map.
            hosts[f[1]]->stop();
            hosts.erase(f[1]);
            std::cout << "ok" << std::endl;
        } else if (f.size() == 7 && f[0] == "publish") {
            // The first publish under a key creates the advertisement. Later ones reuse the same
            // object, so republishing with a new player count updates the existing record instead
            // of adding a second service.
            auto& advertisement = advertisements[f[1]];
            if (!advertisement) {
                advertisement = std::make_unique<ServiceAdvertisement>();
            }
            const auto published = advertisementFrom(f, 2);
            // The port field goes through stoul and is cast to 16 bits, so values above 65535
            // wrap.
            advertisement->publish(published.name, static_cast<std::uint16_t>(std::stoul(f[6])),
                                   makeTXTRecord(published));
            std::cout << "ok" << std::endl;
        } else if (f.size() == 2 && f[0] == "withdraw") {
            // Erasing a key that is not held still answers "ok".
            advertisements.erase(f[1]);
            std::cout << "ok" << std::endl;
        } else if (f.size() == 2 && f[0] == "state") {
            // An unknown key reports idle with an empty name. On the test side splitTabs turns
            // that into a single field.
            const auto it = advertisements.find(f[1]);
            if (it == advertisements.end()) {
                std::cout << static_cast<int>(ServiceAdvertisement::State::idle) << "\t"
                          << std::endl;
            } else {
                std::cout << static_cast<int>(it->second->state()) << "\t"
                          << it->second->registeredName().value_or("") << std::endl;
            }
        } else {
            // Each request line gets exactly one answer line, even a malformed one. This keeps the
            // test's reads in step with its writes.
            std::cout << "bad request" << std::endl;
        }
    }
    return 0;
}

// The far host, seen from the test.
class HostAgent {
public:
    // Runs in the network namespace `netns` when one is given.
    HostAgent(const char* bus, const char* netns) {
        // readlink does not write a terminator. The zeroed buffer and the size minus one keep the
        // path NUL-terminated. On any early return pid_ stays -1 and both streams stay null, so
        // request answers "no agent".
        char exe[4096] = {};
        if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) {
            return;
        }
        // One pipe carries requests into the agent's stdin, the other carries answers back from
        // its stdout.
        int toAgent[2];
        int fromAgent[2];
        if (pipe(toAgent) != 0 || pipe(fromAgent) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            // The child closes all four original descriptors after dup2. If it kept toAgent[1],
            // its own stdin would never reach end of input and the agent would not exit when the
            // test closes to_.
            dup2(toAgent[0], STDIN_FILENO);
            dup2(fromAgent[1], STDOUT_FILENO);
            close(toAgent[0]);
            close(toAgent[1]);
            close(fromAgent[0]);
            close(fromAgent[1]);
            // The bus address is set before exec, so the new process's D-Bus library reads the
            // host bus first. RF_DISCOVERY_AGENT makes main run the agent instead of the tests.
            setenv("DBUS_SYSTEM_BUS_ADDRESS", bus, 1);
            setenv("RF_DISCOVERY_AGENT", "1", 1);
            if (netns != nullptr) {
                // `ip netns exec` starts this same executable inside the named namespace. _exit is
                // used if exec fails, so the child does not run the parent's exit handlers or
                // flush its copied buffers.
                execlp("ip", "ip", "netns", "exec", netns, exe, static_cast<char*>(nullptr));
            } else {
                execl(exe, exe, static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        // The parent closes the child's ends. Once the agent exits, reading from_ then sees end of
        // file.
        close(toAgent[0]);
        close(fromAgent[1]);
        to_ = fdopen(toAgent[1], "w");
        from_ = fdopen(fromAgent[0], "r");
    }
    // The order is needed. Closing to_ ends the agent's getline loop so runAgent returns, and only
    // then can waitpid reap it. Waiting first would block forever.
    ~HostAgent() {
        if (to_ != nullptr) {
            std::fclose(to_);  // the agent ends at end of input
        }
        if (from_ != nullptr) {
            std::fclose(from_);
        }
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    HostAgent(const HostAgent&) = delete;
    HostAgent& operator=(const HostAgent&) = delete;

    // The flush is needed because stdio buffers writes to a pipe, and the agent would otherwise
    // never see the line. An answer must fit in 511 bytes including its newline, or its remainder
    // is read as the next answer.
    std::string request(const std::string& line) {
        if (to_ == nullptr || from_ == nullptr) {
            return "no agent";
        }
        std::fputs((line + "\n").c_str(), to_);
        std::fflush(to_);
        char buffer[512] = {};
        if (std::fgets(buffer, sizeof buffer, from_) == nullptr) {
            return "agent gone";
        }
        std::string answer(buffer);
        if (!answer.empty() && answer.back() == '\n') {
            answer.pop_back();
        }
        return answer;
    }

    // The name, like every field, must hold no tab or newline. Otherwise the agent counts more
    // than seven fields and answers "bad request".
    void publish(const std::string& key, const Advertisement& a, std::uint16_t port) {
        EXPECT_EQ(request("publish\t" + key + "\t" + a.name + "\t" + std::to_string(a.sessionID) +
                          "\t" + std::to_string(a.players) + "\t" + std::to_string(a.maxPlayers) +
                          "\t" + std::to_string(port)),
                  "ok");
    }
    void withdraw(const std::string& key) { EXPECT_EQ(request("withdraw\t" + key), "ok"); }

    // The registered name once established, else none when the time is up.
    std::optional<std::string> waitEstablished(const std::string& key) {
        // Polls the agent's state until it reports established. A match needs exactly two fields,
        // which requires a non-empty registered name.
        const auto deadline = std::chrono::steady_clock::now() + eventTimeout;
        const auto established =
            std::to_string(static_cast<int>(ServiceAdvertisement::State::established));
        while (std::chrono::steady_clock::now() < deadline) {
            const auto fields = splitTabs(request("state\t" + key));
            if (fields.size() == 2 && fields[0] == established) {
                return fields[1];
            }
            std::this_thread::sleep_for(statePollInterval);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

// The main thread's queue, as the game's main loop would drain it.
class MainQueue {
public:
    // May be called from any thread. The notify wakes runUntil early so posted jobs run without
    // waiting out a poll step.
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        posted_.notify_all();
    }

    // Runs posted jobs until `done` holds or the time is up.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = eventTimeout) {
        // Each pass waits at most one poll step and runs whatever jobs arrived. The jobs are
        // swapped out under the lock and run outside it, so a job can post again without deadlock.
        // done() is tested after the jobs and before the deadline, so a condition met on the last
        // pass still returns true.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            std::deque<std::function<void()>> jobs;
            {
                std::unique_lock lock(mutex_);
                posted_.wait_until(
                    lock, std::min(deadline, std::chrono::steady_clock::now() + statePollInterval),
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
    // The test process switches to the browser's bus before anything here uses D-Bus, and the
    // agent is started on the host bus. If either variable is missing, agent_ stays null and SetUp
    // skips every test. With no namespace variable the agent runs in this namespace.
    static void SetUpTestSuite() {
        const char* hostBus = std::getenv("RF_DISCOVERY_HOST_BUS");
        const char* browserBus = std::getenv("RF_DISCOVERY_BROWSER_BUS");
        if (hostBus != nullptr && browserBus != nullptr) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", browserBus, 1);
            agent_ = new HostAgent(hostBus, std::getenv("RF_DISCOVERY_AGENT_NETNS"));
        }
    }
    // Deleting the agent closes its input, waits for it to exit, and so ends every advertisement
    // and host it still holds.
    static void TearDownTestSuite() {
        delete agent_;
        agent_ = nullptr;
    }
    void SetUp() override {
        if (agent_ == nullptr) {
            GTEST_SKIP() << "run through scripts/netns-discovery-test";
        }
    }

    // Valid only once SetUp has not skipped, since agent_ is null otherwise.
    HostAgent& far() { return *agent_; }

    // An advertisement of this process: a host on the browser's own machine.
    static std::unique_ptr<ServiceAdvertisement> advertiseHere(const Advertisement& advertisement,
                                                               std::uint16_t port) {
        // Published on the browser's bus, so the browser sees this record from its own daemon
        // rather than across the link.
        auto published = std::make_unique<ServiceAdvertisement>();
        published->publish(advertisement.name, port, makeTXTRecord(advertisement));
        return published;
    }

    // Polled from runUntil, so browser jobs keep running while this waits.
    bool waitEstablished(const ServiceAdvertisement& advertisement) {
        return main.runUntil(
            [&] { return advertisement.state() == ServiceAdvertisement::State::established; });
    }

    // Every browser callback is posted to main, so the session list and `changes` change only
    // inside runUntil, on this thread. `heard` keeps the subscription as a fixture member, so it
    // lasts as long as the browser.
    void startBrowser() {
        browser = std::make_unique<GameBrowser>(
            [this](std::function<void()> job) { main.post(std::move(job)); },
            AvahiDnsServiceBrowser::factory());
        heard = browser->changed.subscribe(
            [this](const std::vector<DiscoveredSession>& list) { changes.push_back(list); });
        browser->start();
    }

    // Returns a pointer into the browser's current list. The tests look it up again after each
    // runUntil rather than keep it across a change.
    const DiscoveredSession* listed(std::uint32_t sessionID) const {
        const auto& sessions = browser->sessions();
        const auto it =
            std::find_if(sessions.begin(), sessions.end(),
                         [&](const DiscoveredSession& s) { return s.sessionID == sessionID; });
        return it == sessions.end() ? nullptr : &*it;
    }

    MainQueue main;
    LogCapture capture;
    std::unique_ptr<GameBrowser> browser;
    std::vector<std::vector<DiscoveredSession>> changes;
    Subscription heard;

private:
    static HostAgent* agent_;
};

HostAgent* Discovery::agent_ = nullptr;

TEST_F(Discovery, FindsAMatchSeesItChangeAndSeesItGo) {
    // Published before the browser starts, so the first find is of a record that already exists.
    far().publish("alice", {"Alice", 4242, 1, 8, std::nullopt}, 5000);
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
    far().publish("alice", {"Alice", 4242, 2, 8, std::nullopt}, 5000);
    ASSERT_TRUE(
        main.runUntil([&] { return listed(4242) != nullptr && listed(4242)->players == 2; }));
    // After the update the registered name is still the requested one, which shows the republish
    // reused the same service.
    EXPECT_EQ(far().waitEstablished("alice"), "Alice");

    // The host stops.
    far().withdraw("alice");
    ASSERT_TRUE(main.runUntil([&] { return listed(4242) == nullptr; }));

    browser->stop();
    EXPECT_EQ(browser->status(), GameBrowser::Status::stopped);
}

TEST_F(Discovery, HostTransportMatchIsFoundResolvedAndReached) {
    // "-" means the agent's host got no TCP port within the timeout.
    const auto port = far().request("host\tzed\tZed\t555\t1\t10");
    ASSERT_NE(port, "-");
    startBrowser();
    ASSERT_TRUE(main.runUntil([&] { return listed(555) != nullptr; }));
    EXPECT_EQ(listed(555)->id, "555-Zed");
    EXPECT_EQ(listed(555)->players, 1);
    const auto endpoint = listed(555)->endpoint;

    // The service leads to the far host's address and its listener.
    AvahiServiceResolver resolver;
    std::optional<ResolvedService> resolved;
    bool done = false;
    // The result may arrive on another thread. It is posted to main so `resolved` and `done` are
    // touched only here, and the locals outlive the wait.
    resolver.resolve(std::get<SessionEndpoint::Service>(endpoint.value).endpoint,
                     [&](std::optional<ResolvedService> result) {
                         main.post([&, result] {
                             resolved = result;
                             done = true;
                         });
                     });
    ASSERT_TRUE(main.runUntil([&] { return done; }));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->host, "169.254.77.1");
    EXPECT_EQ(std::to_string(resolved->port), port);

    // A client joins through the browser's endpoint.
    NetworkServices services;
    // This factory gets a resolver but no advertiser factory. The client reaches the host through
    // the service endpoint from the browser's list.
    services.advertiserFactory = nullptr;
    services.resolver = std::make_shared<AvahiServiceResolver>();
    NetworkTransportFactory transports(PeerToPeerMode::whenNoNetwork, services);
    auto client = transports.makeClient(endpoint);
    client->connect();
    ASSERT_TRUE(main.runUntil([&] { return client->linkState().isReady(); }));
    client->close();

    // The host's player count changes, then it stops.
    EXPECT_EQ(far().request("hostupdate\tzed\tZed\t555\t2\t10"), "ok");
    ASSERT_TRUE(main.runUntil([&] { return listed(555) != nullptr && listed(555)->players == 2; }));
    EXPECT_EQ(far().request("hoststop\tzed"), "ok");
    ASSERT_TRUE(main.runUntil([&] { return listed(555) == nullptr; }));
}

// Both sessions must be listed first, so that leaving one out later comes from the ignore and not
// from a slow find.
TEST_F(Discovery, OwnSessionIsLeftOut) {
    far().publish("dora", {"Dora", 17, 3, 10, std::nullopt}, 6000);
    auto own = advertiseHere({"Self", 99, 1, 10, std::nullopt}, 6100);
    startBrowser();
    ASSERT_TRUE(main.runUntil([&] { return listed(17) != nullptr && listed(99) != nullptr; }));

    // Once this copy hosts session 99, the next list leaves it out.
    browser->setIgnoredSessionID(99u);
    // Republishing the far session produces a new list. The check below depends on that list being
    // built after the ignore was set.
    far().publish("dora", {"Dora", 17, 4, 10, std::nullopt}, 6000);
    ASSERT_TRUE(main.runUntil([&] { return listed(17) != nullptr && listed(17)->players == 4; }));
    EXPECT_EQ(listed(99), nullptr);
    far().withdraw("dora");
}

// Seventy characters exceed both limits. The displayed name is cut to 24, and the registered
// service name to 63, the DNS label limit. The ID is built from the registered name.
TEST_F(Discovery, LongNamesFitTheirLimits) {
    const std::string longName(70, 'L');
    far().publish("long", {longName, 31337, 1, 4, std::nullopt}, 5100);
    startBrowser();
    ASSERT_TRUE(main.runUntil([&] { return listed(31337) != nullptr; }));
    const auto* session = listed(31337);
    EXPECT_EQ(session->name, std::string(24, 'L'));
    EXPECT_EQ(session->id, "31337-" + std::string(63, 'L'));
    EXPECT_EQ(far().waitEstablished("long"), std::string(63, 'L'));
    far().withdraw("long");
}

TEST_F(Discovery, NameTakenByAnotherHostGetsTheAlternative) {
    // The far name is established before this machine claims it. That way local probing meets the
    // far record and picks the alternative.
    far().publish("bob", {"Bob", 1001, 1, 10, std::nullopt}, 5200);
    ASSERT_EQ(far().waitEstablished("bob"), "Bob");
    // This machine claims the same name: probing finds the far host's record.
    auto here = advertiseHere({"Bob", 1002, 1, 10, std::nullopt}, 5201);
    ASSERT_TRUE(waitEstablished(*here));
    EXPECT_EQ(here->registeredName(), "Bob #2");

    startBrowser();
    ASSERT_TRUE(main.runUntil([&] { return listed(1001) != nullptr && listed(1002) != nullptr; }));
    EXPECT_EQ(listed(1001)->id, "1001-Bob");
    EXPECT_EQ(listed(1002)->id, "1002-Bob #2");
    // The ID follows the registered name, while the displayed name still comes from the TXT
    // record.
    EXPECT_EQ(listed(1002)->name, "Bob");
    far().withdraw("bob");
}

TEST_F(Discovery, NameTakenOnTheSameHostGetsTheAlternative) {
    auto first = advertiseHere({"Carol", 2001, 1, 10, std::nullopt}, 5300);
    auto second = advertiseHere({"Carol", 2002, 1, 10, std::nullopt}, 5301);
    ASSERT_TRUE(waitEstablished(*first));
    ASSERT_TRUE(waitEstablished(*second));
    // Which of the two gets the suffix is not fixed, so the names are compared as a set.
    const std::set<std::string> names{*first->registeredName(), *second->registeredName()};
    EXPECT_EQ(names, (std::set<std::string>{"Carol", "Carol #2"}));
}

TEST_F(Discovery, BrowserAndAdvertisementOutliveTheirDaemonRestarting) {
    // The restart command is run through the shell and must exit with 0.
    const char* restart = std::getenv("RF_DISCOVERY_RESTART_BROWSER_DAEMON");
    ASSERT_NE(restart, nullptr);
    far().publish("frank", {"Frank", 6006, 1, 10, std::nullopt}, 5500);
    auto here = advertiseHere({"Gina", 7007, 1, 10, std::nullopt}, 5600);
    startBrowser();
    ASSERT_TRUE(main.runUntil([&] { return listed(6006) != nullptr && listed(7007) != nullptr; }));

    // Counting lists from here ensures the wait below needs at least one list built after the
    // restart.
    const auto changesBefore = changes.size();
    ASSERT_EQ(std::system(restart), 0);
    // While the daemon is away nothing is known; then both come back, the local one
    // because the advertisement publishes itself again.
    ASSERT_TRUE(main.runUntil([&] {
        return changes.size() > changesBefore && listed(6006) != nullptr && listed(7007) != nullptr;
    }));
    // An empty list after the restart shows the browser noticed the daemon going away, not just
    // that the sessions stayed listed.
    const bool emptied = std::any_of(changes.begin() + static_cast<std::ptrdiff_t>(changesBefore),
                                     changes.end(), [](const auto& list) { return list.empty(); });
    EXPECT_TRUE(emptied);
    EXPECT_EQ(browser->status(), GameBrowser::Status::scanning);
    EXPECT_EQ(here->registeredName(), "Gina");
    far().withdraw("frank");
}

TEST(DiscoveryRefused, RefusalShowsAsDeniedAndFailureIsLogged) {
    // This test uses its own bus, which refuses the connection, and needs no agent.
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
    ASSERT_TRUE(
        main.runUntil([&] { return browser.status() == GameBrowser::Status::localNetworkDenied; }));
    const auto lines = capture.messages("network");
    ASSERT_FALSE(lines.empty());
    // The browser must record this as its last network message before it reports the denied state.
    EXPECT_EQ(
        lines.back(),
        "Browser waiting: rf::DnsServiceDiscoveryError (code -20), local network denied true");

    ServiceAdvertisement advertisement;
    // With the bus refused, publish fails at once. Its state is failed without running the main
    // queue.
    advertisement.publish("Eve", 5400, makeTXTRecord({"Eve", 5, 1, 10, std::nullopt}));
    EXPECT_EQ(advertisement.state(), ServiceAdvertisement::State::failed);
    EXPECT_EQ(capture.messages("network").back(),
              "Advertising the match failed: rf::DnsServiceDiscoveryError (code -20)");
}

}  // namespace
}  // namespace rf::testing

int main(int argc, char** argv) {
    // The agent check comes before gtest starts, so a child started by HostAgent serves requests
    // on stdin and never runs the tests.
    if (std::getenv("RF_DISCOVERY_AGENT") != nullptr) {
        return rf::testing::runAgent();
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
