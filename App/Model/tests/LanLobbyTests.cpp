/*
 * Tests LanLobby over a fake game browser. The fixture's hooks report a listening flag the tests
 * toggle and record each join. The join hook also stops browsing and publishes an empty list, so
 * the tests see the lobby's state after a join empties its list. Each announced field is recorded
 * in order, which lets tests check both the state and which fields changed. The cases cover which
 * discovered game auto-join picks, the player counts it refuses, what closing the window clears,
 * and what destroying the lobby leaves on the browser.
 */
#include "App/Model/LanLobby.hpp"

#include <gtest/gtest.h>

#include "App/Model/tests/AppModelTestSupport.hpp"

namespace rf {
namespace {

using testing_support::discoveredGame;
using testing_support::FakeBrowser;
using LobbyField = LanLobby::Field;

class LanLobbyTest : public ::testing::Test {
protected:
    LanLobbyTest() {
        lobby = std::make_unique<LanLobby>(
            browser,
            LanLobby::Hooks{.isListening = [this] { return listening; },
                            .join =
                                [this](const SessionEndpoint& endpoint, const std::string& name) {
                                    // Joins are recorded, not performed, so tests can check the
                                    // endpoint and the name handed over.
                                    joined.emplace_back(endpoint, name);
                                    // As a real join does: it stops the browser.
                                    lobby->stopBrowsing();
                                    // This empty publish, not the stop itself, is what empties the
                                    // lobby's discovered list.
                                    browser->publish({});
                                }});
        observing = lobby->subscribe([this](LobbyField field) { heard.push_back(field); });
    }

    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
    bool listening = true;
    std::vector<std::pair<SessionEndpoint, std::string>> joined;
    std::vector<LobbyField> heard;
    std::unique_ptr<LanLobby> lobby;
    Subscription observing;
};

TEST_F(LanLobbyTest, AutoJoinHandsTheFirstOpenGameToItsOwnerOnce) {
    lobby->requestAutoJoin();
    // While not listening, a published list is neither kept nor joined, even with an open game in
    // it.
    listening = false;
    browser->publish({discoveredGame("open", 2, 1)});
    EXPECT_TRUE(lobby->discovered().empty());
    EXPECT_TRUE(joined.empty());

    listening = true;
    // Neither game counts as open, so the list is kept but auto-join stays pending.
    browser->publish({discoveredGame("old", 1, 0), discoveredGame("full", 2, 4)});
    EXPECT_EQ(lobby->discovered().size(), 2u);
    EXPECT_TRUE(joined.empty());
    // "open" is joined, not "later", which follows it, or "old", which comes before it but is
    // passed over.
    browser->publish(
        {discoveredGame("old", 1, 0), discoveredGame("open", 2, 3), discoveredGame("later", 2, 0)});
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].first, SessionEndpoint::memory("open"));
    EXPECT_EQ(joined[0].second, "open");
    EXPECT_FALSE(lobby->autoJoinPending());
    EXPECT_FALSE(browser->browsing);
    // The join's own stop emptied the list.
    EXPECT_TRUE(lobby->discovered().empty());

    // Auto-join fires once: after its join, a list with an open game joins nothing.
    browser->publish({discoveredGame("later", 2, 0)});
    EXPECT_EQ(joined.size(), 1u);
    EXPECT_EQ(heard, (std::vector<LobbyField>{LobbyField::autoJoinPending, LobbyField::discovered,
                                              LobbyField::discovered, LobbyField::autoJoinPending,
                                              LobbyField::discovered, LobbyField::discovered}));
}

// Counts no game of ours advertises (negative, beyond the protocol's 32 players, more players
// than seats, no seats) are no open game to join.
TEST_F(LanLobbyTest, AutoJoinPassesOverGamesWhoseCountsNoGameOfOursAdvertises) {
    lobby->requestAutoJoin();
    // Builds a game whose player and seat counts are set directly, overriding the helper's seat
    // count.
    const auto counted = [](const char* name, std::int64_t players, std::int64_t max) {
        DiscoveredSession game = discoveredGame(name, 2, players);
        game.maxPlayers = max;
        return game;
    };
    // Each game here is refused: negative counts, seats beyond 32, more players than seats, no
    // seats, and 33 seats.
    browser->publish({counted("negative", -7, -1), counted("million", 999999, 999999),
                      counted("over", 11, 10), counted("none", 0, 0), counted("big", 3, 33)});
    EXPECT_TRUE(joined.empty());
    EXPECT_TRUE(lobby->autoJoinPending());
    // 31 players of 32 seats is the largest count accepted, so "largest" is joined while
    // "negative" is still passed over.
    browser->publish({counted("negative", -7, -1), counted("largest", 31, 32)});
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].second, "largest");
}

TEST_F(LanLobbyTest, StatusTextsAndTheClosedWindowForgetEverything) {
    browser->report(GameBrowserStatus::scanning);
    EXPECT_EQ(lobby->browserStatus(), GameBrowserStatus::scanning);
    lobby->connecting("Ann's game");
    // The status texts end in the single ellipsis character U+2026, not three dots.
    EXPECT_EQ(lobby->joinStatus(), "Connecting to Ann's game\u2026");
    lobby->waitingForHost("Ann");
    EXPECT_EQ(lobby->joinStatus(), "Waiting for Ann to accept\u2026");
    lobby->setJoinRequests({{1, "Bo"}});
    lobby->ignoreSession(7);
    lobby->requestAutoJoin();
    lobby->startBrowsing();
    browser->publish({discoveredGame("full", 2, 4)});
    heard.clear();

    // Closing clears auto-join, join requests and the list, stops the browser, and resets the
    // ignored session set by ignoreSession(7).
    lobby->windowClosed();
    EXPECT_FALSE(lobby->autoJoinPending());
    EXPECT_TRUE(lobby->joinRequests().empty());
    EXPECT_TRUE(lobby->discovered().empty());
    EXPECT_FALSE(browser->browsing);
    EXPECT_EQ(browser->ignored, std::nullopt);
    // Only these three fields are announced; the join status and the browser status are not among
    // them.
    EXPECT_EQ(heard, (std::vector<LobbyField>{LobbyField::autoJoinPending, LobbyField::joinRequests,
                                              LobbyField::discovered}));
    heard.clear();
    // A second close finds nothing left to clear, so nothing is announced.
    lobby->windowClosed();
    EXPECT_TRUE(heard.empty());
}

TEST_F(LanLobbyTest, ALobbyGoneStopsTheBrowserAndHearsItNoMore) {
    lobby->startBrowsing();
    // Destroying the lobby stops browsing and leaves no handler on the browser's changed or
    // statusChanged lists.
    lobby.reset();
    EXPECT_FALSE(browser->browsing);
    EXPECT_EQ(browser->changed.size(), 0u);
    EXPECT_EQ(browser->statusChanged.size(), 0u);
}

}  // namespace
}  // namespace rf
