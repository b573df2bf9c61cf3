// A whole network match through the frame source: a host with a bot and a client over the
// in-memory network with loss and latency, from the join to the end of the match.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "App/Session/SessionDisplay.hpp"
#include "SessionTestSupport.hpp"
#include "WireframeRenderer/HUD/HUDGeometry.hpp"

namespace rf {
namespace {

using namespace testing_support;
using ::testing::HasSubstr;

TEST(NetworkMatch, AClientJoinsPlaysAndSeesTheMatchEndWithTheHostsScoreboard) {
    TestClock clock;
    auto network = MemoryNetwork::make(17, MemoryNetwork::Conditions{0.05, 0.0, 0.10, 0.0});
    SessionFixture hostFixture(clock, network);
    SessionFixture clientFixture(clock, network);
    GameSession& host = *hostFixture.session;
    GameSession& client = *clientFixture.session;

    GameSession::Config config = botMatch(1, 21);
    config.share = true;
    config.autoAccept = true;
    config.playerName = "HOST";
    config.spectate = true;  // the host's own tank fights too
    config.rules = MatchRules{3, 120.0f};
    host.start(config);
    ASSERT_TRUE(host.role().isHosting());

    client.autoplayOnClient = true;
    client.join(SessionEndpoint::memory("HOST"), "GUEST");
    std::vector<std::string> hostEnds;
    std::vector<std::string> clientEnds;
    const Subscription heard = host.matchEnded.subscribe(
        [&](const World& world) { hostEnds.push_back(SessionDisplay::scoreboardText(world)); });
    const Subscription heardToo = client.matchEnded.subscribe(
        [&](const World& world) { clientEnds.push_back(SessionDisplay::scoreboardText(world)); });

    int frames = 0;
    const auto run = [&](auto condition, int limit) {
        for (; frames < limit && !condition(); ++frames) {
            runFrame(clock, network.get(), {&host, &client});
        }
        return condition();
    };
    ASSERT_TRUE(run([&] { return client.hasMatch(); }, 600));
    EXPECT_EQ(client.playerID(), TankID{2});
    EXPECT_TRUE(client.clientBot().has_value());
    EXPECT_EQ(clientFixture.audio->playbackRequests, 1);

    // Play until both have seen the end, then a little longer for the last snapshots.
    ASSERT_TRUE(run([&] { return !hostEnds.empty() && !clientEnds.empty(); }, 60 * 150));
    run([] { return false; }, frames + 60);

    ASSERT_EQ(hostEnds.size(), 1u);
    ASSERT_EQ(clientEnds.size(), 1u);
    EXPECT_EQ(clientEnds[0], hostEnds[0]);
    EXPECT_EQ(SessionDisplay::scoreboardText(client.world()),
              SessionDisplay::scoreboardText(host.world()));
    EXPECT_TRUE(client.world().phase.isOver());
    EXPECT_EQ(client.world().phase, host.world().phase);
    // The guest took part: its tank is on the board.
    EXPECT_THAT(hostEnds[0], HasSubstr("tank 2 "));
    EXPECT_THAT(client.lastMatchSummary()[0], HasSubstr("Outcome: ended"));
    EXPECT_THAT(client.lastMatchSummary()[0], HasSubstr("role client"));
    EXPECT_EQ(client.lastMatchSummary()[3], host.lastMatchSummary()[3]);
    EXPECT_GT(network->droppedCount(), 0);

    // The client's frame names every tank and shows its connection once asked to.
    client.showPerformance = true;
    const RenderFrame& drawn = client.frame(1.0 / 60.0, {});
    EXPECT_EQ(drawn.tankNames.at(TankID{2}), "GUEST");
    EXPECT_EQ(drawn.tankNames.at(TankID{1}), "BOT 1");
    ASSERT_EQ(drawn.hud.performanceLines.size(), 2u);
    EXPECT_THAT(drawn.hud.performanceLines[0], HasSubstr("RTT "));
    // Its display says where those two lines stand: from the first's cap, 10 tall, to the
    // second's foot, 15 lower.
    std::vector<EdgeSegment> segments;
    std::vector<HUDGeometry::PartArea> areas;
    HUDGeometry::appendSegments(segments, drawn.hud, RenderStyle(), {800, 600}, nullptr, &areas);
    const auto lines = std::find_if(areas.begin(), areas.end(), [](const auto& shown) {
        return shown.part == HUDGeometry::Part::performanceLines;
    });
    ASSERT_NE(lines, areas.end());
    EXPECT_NEAR(lines->area.bottom - lines->area.top, 10 + 15, 1e-3f);
}

}  // namespace
}  // namespace rf
