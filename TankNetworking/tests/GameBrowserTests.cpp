/*
 * Tests how DNS-SD browse results become discovered game sessions and how GameBrowser publishes
 * them. Free tests cover `discoveredSession`, which parses TXT keys into session fields with
 * defaults and flags peer-to-peer links, and `publishableSessions`, which filters and sorts. The
 * fixture replaces the platform browser with a fake that stores the handlers GameBrowser gives it.
 * The tests call those handlers as the browser thread would, then drain the posted jobs with
 * `runMain` as the main thread. Together they check start/stop, the generation number that voids
 * stale jobs, status changes and network log lines.
 */
#include "TankNetworking/Sockets/GameBrowser.hpp"

#include <deque>

#include <gtest/gtest.h>

#include <avahi-common/error.h>

#include "Logging/Log.hpp"
#include "tests/support/HostileTexts.hpp"

namespace rf::testing {
namespace {

using Status = GameBrowser::Status;

// The DNS-SD browser as the tests drive it: they play its thread by calling its handlers.
struct FakeBrowserLog {
    // Counts browsers the factory made and `cancel` calls, and stores the last service type and
    // handlers so tests can invoke them.
    int made = 0;
    int cancelled = 0;
    std::string lastType;
    DnsServiceBrowser::StateHandler onState;
    DnsServiceBrowser::ResultsHandler onResults;
};

// Holds a reference to the log, so the log must outlive every fake it creates.
class FakeDnsServiceBrowser final : public DnsServiceBrowser {
public:
    explicit FakeDnsServiceBrowser(FakeBrowserLog& log) : log_(log) {}
    void start(StateHandler onState, ResultsHandler onResults) override {
        log_.onState = std::move(onState);
        log_.onResults = std::move(onResults);
    }
    // Clearing the handlers makes a later `deliver` or `report` fail its assertion, so handlers
    // used after `stop` must be copied beforehand.
    void cancel() override {
        ++log_.cancelled;
        log_.onState = nullptr;
        log_.onResults = nullptr;
    }

private:
    FakeBrowserLog& log_;
};

// Builds a result for a service on domain "local" with interface index 0, seen on eth0 (index 2)
// unless interfaces are given.
DnsBrowseResult result(std::string instance, TxtDictionary txt,
                       std::vector<SeenInterface> interfaces = {{"eth0", 2}}) {
    return {std::move(txt), ServiceEndpoint{std::move(instance), "_rumblefield._tcp", "local", 0},
            std::move(interfaces)};
}

// Advertises protocol version 2, which the tests treat as compatible, with room for 10 players.
DnsBrowseResult game(std::string instance, std::uint32_t sid, std::int64_t players = 1) {
    return result(std::move(instance), {{"v", "2"},
                                        {"sid", std::to_string(sid)},
                                        {"players", std::to_string(players)},
                                        {"max", "10"}});
}

class GameBrowserTest : public ::testing::Test {
protected:
    // Both subscriptions are kept in `heard` for the fixture's lifetime.
    GameBrowserTest() {
        heard.push_back(browser.changed.subscribe(
            [this](const std::vector<DiscoveredSession>& list) { changes.push_back(list); }));
        heard.push_back(
            browser.statusChanged.subscribe([this](Status status) { statuses.push_back(status); }));
    }

    // Runs what the browser's thread posted to the main thread.
    void runMain() {
        // The loop checks again after each job, so jobs posted while draining also run.
        while (!mainQueue.empty()) {
            auto job = std::move(mainQueue.front());
            mainQueue.pop_front();
            job();
        }
    }
    // Runs the results handler and then the posted jobs, as one browse round.
    void deliver(std::vector<DnsBrowseResult> results) {
        ASSERT_TRUE(fake.onResults);
        fake.onResults(results);
        runMain();
    }
    void report(DnsBrowserState state) {
        ASSERT_TRUE(fake.onState);
        fake.onState(state);
        runMain();
    }
    static std::vector<std::string> names(const std::vector<DiscoveredSession>& list) {
        std::vector<std::string> result;
        for (const auto& s : list) {
            result.push_back(s.name);
        }
        return result;
    }
    std::vector<std::string> networkLines() const { return capture.messages("network"); }

    // Records log output, and `networkLines` reads its "network" messages.
    LogCapture capture;
    // Declared before `browser`, so the log and queue exist when the browser is built and are
    // destroyed after it.
    FakeBrowserLog fake;
    std::deque<std::function<void()>> mainQueue;
    // The first callback posts jobs to `mainQueue` instead of running them. The second is the
    // factory, which counts each browser made and records the requested type.
    GameBrowser browser{[this](std::function<void()> job) { mainQueue.push_back(std::move(job)); },
                        [this](std::string_view type) -> std::unique_ptr<DnsServiceBrowser> {
                            ++fake.made;
                            fake.lastType = type;
                            return std::make_unique<FakeDnsServiceBrowser>(fake);
                        }};
    std::vector<std::vector<DiscoveredSession>> changes;
    std::vector<Status> statuses;
    std::vector<Subscription> heard;
};

// Without TXT values a session takes the instance name, session ID 0, 0 players, a maximum of 10
// and version 0. A value that does not parse keeps its default.
TEST(DiscoveredSessionFromResult, TxtValuesAndDefaults) {
    struct Case {
        const char* name;
        TxtDictionary txt;
        std::string expectedName;
        std::uint32_t sessionID;
        std::int64_t players;
        std::int64_t maxPlayers;
        std::uint8_t protocolVersion;
    };
    // "300" does not fit the 8-bit version, "-0" and 2^32 are refused as session IDs, a leading
    // space is refused but a plus sign is accepted, and "-3" and "+0" are valid signed counts.
    const Case cases[] = {
        {"only sid: instance name and defaults", {{"sid", "7"}}, "Host Box", 7, 0, 10, 0},
        {"all keys",
         {{"v", "2"}, {"sid", "77"}, {"name", "Alice"}, {"players", "3"}, {"max", "12"}},
         "Alice",
         77,
         3,
         12,
         2},
        {"version out of range", {{"v", "300"}}, "Host Box", 0, 0, 10, 0},
        {"negative version", {{"v", "-1"}}, "Host Box", 0, 0, 10, 0},
        {"version with a leading space", {{"v", " 2"}}, "Host Box", 0, 0, 10, 0},
        {"version with a plus sign", {{"v", "+2"}}, "Host Box", 0, 0, 10, 2},
        {"sid minus zero", {{"sid", "-0"}}, "Host Box", 0, 0, 10, 0},
        {"sid beyond 32 bits", {{"sid", "4294967296"}}, "Host Box", 0, 0, 10, 0},
        {"an empty name reads as a blank one does", {{"name", ""}}, "PLAYER", 0, 0, 10, 0},
        {"signed counts", {{"players", "-3"}, {"max", "+0"}}, "Host Box", 0, -3, 0, 0},
        {"unparsable max", {{"max", "ten"}}, "Host Box", 0, 0, 10, 0},
        {"udp is not read", {{"udp", "x"}}, "Host Box", 0, 0, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = discoveredSession(result("Host Box", c.txt), false);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->name, c.expectedName);
        EXPECT_EQ(session->sessionID, c.sessionID);
        EXPECT_EQ(session->players, c.players);
        EXPECT_EQ(session->maxPlayers, c.maxPlayers);
        EXPECT_EQ(session->protocolVersion, c.protocolVersion);
        // The id joins the session ID and instance name, for example "7-Host Box".
        EXPECT_EQ(session->id, std::to_string(c.sessionID) + "-Host Box");
    }
}

// A result lacking either its TXT record or its endpoint gives no session, but an empty TXT
// dictionary is accepted.
TEST(DiscoveredSessionFromResult, WithoutTxtOrServiceItIsSkipped) {
    auto noTxt = game("A", 1);
    noTxt.txt.reset();
    auto noService = game("B", 2);
    noService.endpoint.reset();
    EXPECT_FALSE(discoveredSession(noTxt, false));
    EXPECT_FALSE(discoveredSession(noService, false));
    // An empty record still is a record.
    EXPECT_TRUE(discoveredSession(result("C", {}), false));
}

// At version 2, 10 of 10 players is full and not joinable, while 9 is joinable. At versions 1 and
// 3 the session is neither full nor joinable, so both depend on compatibility.
TEST(DiscoveredSessionFromResult, DerivedProperties) {
    auto session =
        *discoveredSession(result("A", {{"v", "2"}, {"players", "10"}, {"max", "10"}}), false);
    EXPECT_TRUE(session.isCompatible());
    EXPECT_TRUE(session.isFull());
    EXPECT_FALSE(session.isJoinable());
    session.players = 9;
    EXPECT_TRUE(session.isJoinable());
    for (const std::uint8_t version : {1, 3}) {
        session.protocolVersion = version;
        EXPECT_FALSE(session.isCompatible());
        EXPECT_FALSE(session.isFull());
        EXPECT_FALSE(session.isJoinable());
    }
}

// Counts that no game of ours advertises make a game that cannot be joined, and the one rule
// says so for the games list and the lobby's auto-join alike.
TEST(DiscoveredSessionFromResult, OnlyCountsTheProtocolCarriesMakeAJoinableGame) {
    // Each row gives its expected joinable flag, and only the "Different game version" detail
    // marks a row incompatible.
    for (const auto& row : rf::testing_support::hostileCounts()) {
        SCOPED_TRACE(row.why);
        const auto session = discoveredSession(
            result("A", {{"v", "2"}, {"players", row.players}, {"max", row.max}}), false);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->isJoinable(), row.joinable);
        EXPECT_EQ(session->isCompatible(), row.detail != "Different game version");
    }
}

TEST(DiscoveredSessionFromResult, PeerToPeerInterfaces) {
    struct Case {
        const char* name;
        std::vector<SeenInterface> interfaces;
        bool prefersPeerToPeer;
        bool peerToPeer;
        std::int32_t boundInterface;
    };
    // No interfaces, or only awdl/llw ones, count as peer-to-peer. A mixed list counts only when
    // peer-to-peer is preferred, and then binds to the first peer-to-peer entry in list order
    // (llw0, index 10). In these cases an awdl-only list stays unbound at index 0.
    const Case cases[] = {
        {"ordinary interface", {{"eth0", 2}}, false, false, 0},
        {"no interface counts as peer-to-peer", {}, false, true, 0},
        {"only awdl", {{"awdl0", 9}}, false, true, 0},
        {"only llw", {{"llw0", 10}}, false, true, 0},
        {"mixed, not preferred", {{"eth0", 2}, {"awdl0", 9}}, false, false, 0},
        {"mixed, preferred: bound to awdl", {{"eth0", 2}, {"awdl0", 9}}, true, true, 9},
        {"mixed, preferred: first peer-to-peer link",
         {{"eth0", 2}, {"llw0", 10}, {"awdl0", 9}},
         true,
         true,
         10},
        {"ordinary only, preferred: not flagged", {{"eth0", 2}, {"wlan0", 3}}, true, false, 0},
        {"only awdl, preferred: flagged, not rebound", {{"awdl0", 9}}, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto session =
            discoveredSession(result("A", {{"sid", "1"}}, c.interfaces), c.prefersPeerToPeer);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->isPeerToPeer(), c.peerToPeer);
        const auto& service = std::get<SessionEndpoint::Service>(session->endpoint.value);
        // The endpoint keeps the instance name as its service name.
        EXPECT_EQ(service.endpoint.interfaceIndex, c.boundInterface);
        EXPECT_EQ(service.endpoint.name, "A");
    }
}

// Sorts only on name and filters only on session ID.
TEST(PublishableSessions, SortedByNormalisedNameAndFiltered) {
    const auto make = [](std::string name, std::uint32_t sid) {
        DiscoveredSession s;
        s.name = std::move(name);
        s.sessionID = sid;
        s.id = std::to_string(sid);
        return s;
    };
    const std::string composed = "\xC3\xA9";     // é as one code point
    const std::string decomposed = "e\xCC\x81";  // e + combining acute: the same after NFC
    // In the expected order, "B" comes first, "b" and "f" come before both é forms, and decomposed
    // session 2 stays ahead of composed session 4 as in the input.
    const std::vector<DiscoveredSession> input{make("b", 1), make(decomposed, 2),
                                               make("B", 3), make(composed, 4),
                                               make("a", 0), make("f", 5)};
    struct Case {
        const char* name;
        std::optional<std::uint32_t> ignored;
        std::vector<std::uint32_t> order;
    };
    // Ignoring a session removes only that ID, so session 0 is listed unless it is the one
    // ignored.
    const Case cases[] = {
        // Capitals sort before lower case; the two forms of é compare equal and keep their order.
        {"nothing ignored: session 0 listed", std::nullopt, {3, 0, 1, 5, 2, 4}},
        {"session 0 ignored", 0u, {3, 1, 5, 2, 4}},
        {"another session ignored", 2u, {3, 0, 1, 5, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> order;
        for (const auto& s : publishableSessions(input, c.ignored)) {
            order.push_back(s.sessionID);
        }
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(GameBrowserTest, StartsOnceAndScans) {
    EXPECT_EQ(browser.status(), Status::stopped);
    EXPECT_FALSE(browser.isBrowsing());
    browser.start();
    // A second start while browsing makes no new browser and adds no status change.
    browser.start();
    EXPECT_EQ(fake.made, 1);
    EXPECT_EQ(fake.lastType, "_rumblefield._tcp");
    // The first start sets generation 1.
    EXPECT_EQ(browser.generation(), 1);
    EXPECT_TRUE(browser.isBrowsing());
    EXPECT_EQ(statuses, std::vector<Status>{Status::scanning});
}

TEST_F(GameBrowserTest, PublishesSortedListAndOnlyRealChanges) {
    browser.start();
    deliver({game("Zed", 1), game("Amy", 2)});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(names(changes[0]), (std::vector<std::string>{"Amy", "Zed"}));
    EXPECT_EQ(browser.sessions(), changes[0]);

    // The same sessions in another order: no callback, no log line.
    const auto linesBefore = networkLines().size();
    // Order alone is no change: only the two per-game "Game seen" lines are logged, and no summary
    // line.
    deliver({game("Amy", 2), game("Zed", 1)});
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(networkLines().size(), linesBefore + 2);  // only the two "Game seen" lines

    // Only a player count changes: a new list.
    deliver({game("Amy", 2), game("Zed", 1, 4)});
    ASSERT_EQ(changes.size(), 2u);
    // The list is sorted Amy, Zed, so index 1 is Zed with its new count of 4.
    EXPECT_EQ(changes[1][1].players, 4);

    // A host goes away.
    deliver({game("Zed", 1, 4)});
    // Removing a host is a change, and the list shrinks to Zed.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(names(changes[2]), std::vector<std::string>{"Zed"});
}

TEST_F(GameBrowserTest, LogsTheCountsOfAPublishedList) {
    browser.start();
    // Bob is seen only on awdl0, so he counts toward the peer-to-peer total in the summary line.
    deliver({game("Amy", 2), result("Bob", {{"sid", "3"}}, {{"awdl0", 9}})});
    const auto lines = networkLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Game seen on eth0"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Game seen on awdl0"), lines.end());
    EXPECT_EQ(lines.back(), "Games on the network: 2, over peer-to-peer Wi-Fi: 1");
}

TEST_F(GameBrowserTest, IgnoresOwnSession) {
    // Set before start, the ignored ID filters the first published list.
    browser.setIgnoredSessionID(0u);
    browser.start();
    deliver({game("Own", 0), game("Other", 5)});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(names(changes[0]), std::vector<std::string>{"Other"});
}

TEST_F(GameBrowserTest, StopClearsAndDropsLateDeliveries) {
    browser.start();
    // Copied before `stop`, since cancelling clears the fake's handlers.
    auto lateResults = fake.onResults;
    auto lateState = fake.onState;
    deliver({game("Amy", 2)});
    // Stop cancels the browser, bumps the generation to 2, publishes an empty list because the
    // list had content, and reports `stopped`.
    browser.stop();
    EXPECT_EQ(fake.cancelled, 1);
    EXPECT_FALSE(browser.isBrowsing());
    EXPECT_EQ(browser.generation(), 2);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[1].empty());
    EXPECT_EQ(statuses, (std::vector<Status>{Status::scanning, Status::stopped}));

    // What the old browser still had in flight changes nothing.
    lateResults({game("Late", 9)});
    // Jobs posted by the cancelled browser's handlers still run in `runMain`, but leave sessions,
    // changes and status alone.
    lateState(
        DnsBrowserState{DnsBrowserState::Failed{DnsServiceDiscoveryError(AVAHI_ERR_FAILURE)}});
    runMain();
    EXPECT_TRUE(browser.sessions().empty());
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(browser.status(), Status::stopped);
}

TEST_F(GameBrowserTest, StopWithEmptyListReportsOnlyTheStatus) {
    browser.start();
    browser.stop();
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(statuses, (std::vector<Status>{Status::scanning, Status::stopped}));
    // A second stop reports nothing new.
    browser.stop();
    EXPECT_EQ(statuses.size(), 2u);
}

TEST_F(GameBrowserTest, ResultsOfAnOlderGenerationAreDropped) {
    browser.start();
    // The job is queued under the first start and runs only after a stop and a new start, so it
    // belongs to an older generation and is dropped.
    fake.onResults({game("Old", 1)});  // posted, not yet run
    browser.stop();
    browser.start();
    runMain();
    EXPECT_TRUE(browser.sessions().empty());
    EXPECT_TRUE(changes.empty());
}

TEST_F(GameBrowserTest, StatesMapToStatusesAndLogLines) {
    struct Case {
        const char* name;
        DnsBrowserState state;
        Status status;
        std::vector<std::string> lines;
    };
    // A missing daemon keeps `scanning` and adds a plain-words line, access denied maps to
    // `localNetworkDenied`, a failure maps to `failed`, and `Other` changes nothing and logs
    // nothing.
    const Case cases[] = {
        {"ready", {DnsBrowserState::Ready{}}, Status::scanning, {"Browsing for games"}},
        {"daemon absent: waiting, status kept, said in words",
         {DnsBrowserState::Waiting{DnsServiceDiscoveryError(AVAHI_ERR_NO_DAEMON)}},
         Status::scanning,
         {"Browser waiting: rf::DnsServiceDiscoveryError (code -26), local network denied false",
          "the Avahi daemon is not running: games on the local network can't be found or shared "
          "until it starts"}},
        {"access denied",
         {DnsBrowserState::Waiting{DnsServiceDiscoveryError(AVAHI_ERR_ACCESS_DENIED)}},
         Status::localNetworkDenied,
         {"Browser waiting: rf::DnsServiceDiscoveryError (code -20), local network denied true"}},
        {"failure",
         {DnsBrowserState::Failed{DnsServiceDiscoveryError(AVAHI_ERR_FAILURE)}},
         Status::failed,
         {"Browser failed: rf::DnsServiceDiscoveryError (code -1)"}},
        {"other state", {DnsBrowserState::Other{}}, Status::scanning, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarting before each case gives every state a fresh browser and status.
        browser.stop();
        browser.start();
        // Only the lines logged for this case are compared.
        const auto before = networkLines().size();
        report(c.state);
        EXPECT_EQ(browser.status(), c.status);
        const auto lines = networkLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before),
                                           lines.end()),
                  c.lines);
    }
}

// The browser retries every few seconds while the daemon is away: one wait is one story in the
// log, told again only when the reason changes or the wait ends and begins anew.
TEST_F(GameBrowserTest, AWaitIsLoggedWhenItBeginsOrChangesNotAtEveryRetry) {
    const DnsBrowserState noDaemon{
        DnsBrowserState::Waiting{DnsServiceDiscoveryError(AVAHI_ERR_NO_DAEMON)}};
    const DnsBrowserState denied{
        DnsBrowserState::Waiting{DnsServiceDiscoveryError(AVAHI_ERR_ACCESS_DENIED)}};
    const std::string noDaemonLine =
        "Browser waiting: rf::DnsServiceDiscoveryError (code -26), local network denied false";
    const std::string deniedLine =
        "Browser waiting: rf::DnsServiceDiscoveryError (code -20), local network denied true";
    const std::string words =
        "the Avahi daemon is not running: games on the local network can't be found or shared "
        "until it starts";
    browser.start();
    // Five identical waits log the pair of lines once.
    for (int retry = 0; retry < 5; ++retry) report(noDaemon);
    EXPECT_EQ(networkLines(), (std::vector<std::string>{noDaemonLine, words}));
    // A different reason logs once, though reported twice.
    report(denied);
    report(denied);
    report(noDaemon);
    report(DnsBrowserState{DnsBrowserState::Ready{}});
    // Ready ended the wait, so the next wait is logged again in full.
    report(noDaemon);
    EXPECT_EQ(networkLines(),
              (std::vector<std::string>{noDaemonLine, words, deniedLine, noDaemonLine, words,
                                        "Browsing for games", noDaemonLine, words}));
    EXPECT_EQ(browser.status(), Status::scanning);
}

TEST_F(GameBrowserTest, FailedBrowserStaysUntilStopped) {
    browser.start();
    deliver({game("Amy", 2)});
    report(DnsBrowserState{DnsBrowserState::Failed{DnsServiceDiscoveryError(AVAHI_ERR_FAILURE)}});
    EXPECT_EQ(browser.status(), Status::failed);
    EXPECT_EQ(browser.sessions().size(), 1u);  // the list keeps its last content
    EXPECT_TRUE(browser.isBrowsing());
    // Start while failed keeps the failed browser: nothing is made or cancelled.
    browser.start();
    EXPECT_EQ(fake.made, 1);
    EXPECT_EQ(fake.cancelled, 0);
    // Only stop followed by start replaces a failed browser.
    browser.stop();
    browser.start();
    EXPECT_EQ(fake.made, 2);
    EXPECT_EQ(browser.status(), Status::scanning);
    EXPECT_EQ(statuses, (std::vector<Status>{Status::scanning, Status::failed, Status::stopped,
                                             Status::scanning}));
}

// The queue and fake log outlive the browser, so its jobs can run after it is gone.
TEST(GameBrowserLifetime, JobsPostedBeforeDestructionDoNothing) {
    std::deque<std::function<void()>> mainQueue;
    FakeBrowserLog fake;
    int changes = 0;
    {
        GameBrowser browser([&](std::function<void()> job) { mainQueue.push_back(std::move(job)); },
                            [&](std::string_view) -> std::unique_ptr<DnsServiceBrowser> {
                                return std::make_unique<FakeDnsServiceBrowser>(fake);
                            });
        // Declared after the browser, this subscription is destroyed before it.
        const Subscription heard = browser.changed.subscribe([&](const auto&) { ++changes; });
        browser.start();
        fake.onResults({game("Amy", 2)});
        fake.onState(DnsBrowserState{DnsBrowserState::Ready{}});
    }
    // Destroying the browser cancels it once.
    EXPECT_EQ(fake.cancelled, 1);
    for (auto& job : mainQueue) {
        job();
    }
    // Neither the results job nor the state job posted before destruction reaches the change
    // subscriber.
    EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace rf::testing
