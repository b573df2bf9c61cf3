// What another machine on the local network sends, from the wire or the service browser to
// the screen: a host's reasons on the joiner's menu, and advertised names in the games list.

#include <gtest/gtest.h>

#include "App/Menus/Window/MenuOverlay.hpp"
#include "App/Menus/tests/HostilePeers.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"
#include "tests/support/HostileTexts.hpp"

namespace rf::menus {
namespace {

using namespace testing_support;
using rf::testing_support::HostileCount;
using rf::testing_support::hostileCounts;
using rf::testing_support::hostileTexts;

// What the joiner shows of a reason the host sent: bytes that are not UTF-8 never get past
// the wire's reader, which fails the session instead.
std::string shownReason(const HostileText& row) {
    return text::isValidUtf8(row.sent) ? row.reason : "The host sent an invalid session message";
}

TEST(HostilePeers, AHostsReasonReachesTheJoinersMenuCleanedAndWithinItsNote) {
    for (const auto& row : hostileTexts()) {
        for (const bool declined : {true, false}) {
            SCOPED_TRACE(std::string(row.why) + (declined ? ", declined" : ", ended"));
            MenuHarness h;
            HostileHost host(h);
            const auto request = host.joinAndWait();
            ASSERT_TRUE(request);
            if (declined) {
                host.session.decline(*request, row.sent);
            } else {
                host.session.stop(row.sent);
            }
            ASSERT_TRUE(host.runUntil([&] { return h.app->screen() == AppModel::Screen::menu; }));
            EXPECT_EQ(h.app->menuMessage(), shownReason(row));
            const Node* note = menuMessageNote(*h.menus);
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->text, shownReason(row));
            EXPECT_EQ(note->accessibilityLabel, shownReason(row));
            // Every line stays within the note, and the note within its 420 points.
            EXPECT_LE(note->frame.width, 420);
            for (const auto& line : note->lines) {
                EXPECT_LE(h.measure.width(line, 12, noteTracking, FontFace::sans),
                          note->frame.width)
                    << line;
            }
        }
    }
}

// The games list at each of the main menu's three layouts.
constexpr ViewSize menuWidths[] = {{1280, 800}, {820, 800}, {560, 800}};

// The name's frame ends before its JOIN, and JOIN stands where a plain game's does.
void expectNameBeforeJoin(const MenuHarness& h, const std::string& id, const Node& plainJoin) {
    const Node* row = findNode(h.menus->layer("menu")->root, "network.match." + id);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->children.size(), 3u);
    const Node& name = row->children[0].children.at(0);
    const Node& join = row->children[2];
    EXPECT_EQ(join.id, "network.join." + id);
    EXPECT_LT(name.frame.maxX(), join.frame.x);
    EXPECT_LE(row->children[0].frame.maxX(), join.frame.x);
    EXPECT_EQ(join.frame.x, plainJoin.frame.x);
    EXPECT_EQ(join.frame.width, plainJoin.frame.width);
    // The pointer on JOIN's centre finds JOIN.
    const auto& geometry = h.menus->layer("menu")->geometry;
    const Node* hit = hitTest(h.menus->layer("menu")->root, geometry,
                              geometry.toWindowX(join.frame.x + join.frame.width / 2),
                              geometry.toWindowY(join.frame.y + join.frame.height / 2));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->id, join.id);
}

TEST(HostilePeers, AnAdvertisedNameReachesTheGamesListCleanedAndEndsBeforeItsJoin) {
    HostileAdvertisers advertisers;
    MenuHarness h({1280, 800}, {}, advertisers.browser);
    const auto rows = hostileTexts();
    std::vector<DnsBrowseResult> results{HostileAdvertisers::game(1, "Ann", "ann")};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto sid = static_cast<std::uint32_t>(10 + i);
        // As the record's name (the record's reader has made its bytes UTF-8 already)...
        if (text::isValidUtf8(rows[i].sent)) {
            results.push_back(HostileAdvertisers::game(sid, rows[i].sent, "game"));
        }
        // ...and as the instance name of a record that has none.
        results.push_back(HostileAdvertisers::game(sid + 100, std::nullopt, rows[i].sent));
    }
    advertisers.advertise(results);
    const auto& discovered = h.app->lobby().discovered();
    ASSERT_EQ(discovered.size(), results.size());

    for (const ViewSize size : menuWidths) {
        h.size = size;
        h.refresh();
        const Node* plainJoin = h.menus->control("network.join.1-ann");
        ASSERT_NE(plainJoin, nullptr);
        for (const DiscoveredSession& game : discovered) {
            if (game.sessionID == 1) continue;
            const HostileText& row = rows[(game.sessionID - 10) % 100];
            SCOPED_TRACE(std::string(row.why) + (game.sessionID >= 110 ? ", instance" : ", TXT") +
                         " at " + std::to_string(size.width));
            EXPECT_EQ(game.name, row.name);
            // The identity keys controls that screen readers see: nothing in it moves a line.
            EXPECT_EQ(text::withoutControlCharacters(game.id), game.id);
            const Node* listed = findNode(h.menus->layer("menu")->root, "network.match." + game.id);
            ASSERT_NE(listed, nullptr);
            EXPECT_EQ(listed->children[0].children.at(0).text, StrokeTypeface::sanitize(row.name));
            EXPECT_EQ(h.menus->control("network.join." + game.id)->accessibilityLabel,
                      "Join " + nameText(row.name, 11, {}, 1, false).accessibilityLabel);
            expectNameBeforeJoin(h, game.id, *plainJoin);
        }
    }
}

// Counts no game of ours advertises are never shown as sent: the row says the game is not one
// this version can join, and its JOIN stays disabled.
TEST(HostilePeers, AnAdvertisedCountBeyondTheProtocolShowsAsAnotherVersionThatCannotBeJoined) {
    HostileAdvertisers advertisers;
    MenuHarness h({1280, 800}, {}, advertisers.browser);
    const auto rows = hostileCounts();
    std::vector<DnsBrowseResult> results;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        results.push_back(HostileAdvertisers::game(static_cast<std::uint32_t>(10 + i), rows[i].why,
                                                   "game", rows[i].players, rows[i].max));
    }
    advertisers.advertise(results);
    h.refresh();
    // A copy: a click that joined would empty the list.
    const std::vector<DiscoveredSession> discovered = h.app->lobby().discovered();
    ASSERT_EQ(discovered.size(), rows.size());
    for (const DiscoveredSession& game : discovered) {
        const HostileCount& row = rows[game.sessionID - 10];
        SCOPED_TRACE(row.why);
        const Node* listed = findNode(h.menus->layer("menu")->root, "network.match." + game.id);
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->children[0].children.at(1).text, row.detail);
        const Node* join = h.menus->control("network.join." + game.id);
        ASSERT_NE(join, nullptr);
        EXPECT_EQ(join->enabled, row.joinable);
        if (!row.joinable) {
            EXPECT_FALSE(h.click("network.join." + game.id));
            EXPECT_EQ(h.app->screen(), AppModel::Screen::menu);
        }
    }
}

// Whatever length a name reaches the list with, the row cuts it at its column.
TEST(HostilePeers, ARowCutsAnyNameAtItsColumnAndKeepsItsJoin) {
    MenuHarness h;
    h.browser->publish({discoveredGame("Ann", 2, 1),
                        discoveredGame(foundAdvertisedName.c_str(), 2, 1),
                        discoveredGame(std::string(255, 'W').c_str(), 2, 1)});
    for (const ViewSize size : menuWidths) {
        SCOPED_TRACE(size.width);
        h.size = size;
        h.refresh();
        const Node* plainJoin = h.menus->control("network.join.Ann");
        ASSERT_NE(plainJoin, nullptr);
        expectNameBeforeJoin(h, foundAdvertisedName, *plainJoin);
        expectNameBeforeJoin(h, std::string(255, 'W'), *plainJoin);
    }
}

// A name cut at its column shows its start: its strokes begin at the column's leading edge,
// whatever is cut off at its end.
TEST(HostilePeers, ANameCutAtItsColumnShowsItsStart) {
    MenuHarness h;
    const std::string name(24, 'W');
    h.browser->publish({discoveredGame(name.c_str(), 2, 1)});
    MenuOverlay overlay(*h.app);
    int cut = 0;
    for (const ViewSize size : menuWidths) {
        SCOPED_TRACE(size.width);
        overlay.update(size, h.now);
        const MenuController::Layer& layer = *overlay.controller().layer("menu");
        const Node* row = findNode(layer.root, "network.match." + name);
        ASSERT_NE(row, nullptr);
        const Node& shown = row->children[0].children.at(0);
        // Where the column holds the whole name, nothing is cut.
        if (static_cast<double>(shown.frame.width) >=
            StrokeTypeface::width(shown.text, static_cast<double>(shown.textSize))) {
            continue;
        }
        ++cut;
        // The name's strokes are drawn inside a clip of their own, the frame with room for the
        // glow before it.
        const float spread = shown.weight + 3.0f;
        const ImVec4 clip{layer.geometry.toWindowX(shown.frame.x - spread),
                          layer.geometry.toWindowY(shown.frame.y - spread),
                          layer.geometry.toWindowX(shown.frame.maxX()),
                          layer.geometry.toWindowY(shown.frame.maxY() + spread)};
        const ImDrawData* data = overlay.buildDrawData(size, 1);
        float leftmost = 1e9f;
        int commands = 0;
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList& list = *data->CmdLists[l];
            for (const ImDrawCmd& command : list.CmdBuffer) {
                const ImVec4& c = command.ClipRect;
                if (std::abs(c.x - clip.x) > 0.01f || std::abs(c.y - clip.y) > 0.01f ||
                    std::abs(c.z - clip.z) > 0.01f || std::abs(c.w - clip.w) > 0.01f) {
                    continue;
                }
                ++commands;
                for (unsigned i = 0; i < command.ElemCount; ++i) {
                    const ImDrawIdx index = list.IdxBuffer[static_cast<int>(command.IdxOffset + i)];
                    const ImDrawVert& vertex =
                        list.VtxBuffer[static_cast<int>(command.VtxOffset + index)];
                    leftmost = std::min(leftmost, vertex.pos.x);
                }
            }
        }
        ASSERT_GT(commands, 0);
        EXPECT_GE(leftmost, clip.x);
    }
    EXPECT_GT(cut, 0);
}

}  // namespace
}  // namespace rf::menus
