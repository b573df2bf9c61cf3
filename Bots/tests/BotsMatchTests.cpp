/*
 * Runs bots-only matches through BotMatch and checks what the rules promise. Under a kill target,
 * no tank may still be playing at the target. Exactly one MatchEnded event must name the world's
 * winner. Shots must be fired. When a match is over, every bot must idle. A second test runs two
 * identical matches, one whose bots share a navigation cache and one whose bots build their own
 * graphs. It requires the two to agree on every step, and checks that the bots share one graph
 * only when they share the cache.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "Bots/tests/BotMatch.hpp"

namespace rf {
namespace {

using testing::BotMatch;

// Adds one to `count` for each MatchEnded event in this step's batch, so counts add up across
// calls. It returns the winner of the last such event, or nothing when the batch has none.
std::optional<TankID> matchEndedWinner(const std::vector<WorldEvent>& events, int& count) {
    std::optional<TankID> winner;
    for (const WorldEvent& event : events) {
        if (const auto* ended = event.as<WorldEvent::MatchEnded>()) {
            ++count;
            winner = ended->winner;
        }
    }
    return winner;
}

TEST(BotsMatchTest, BotsPlayAMatchToItsEndAsTheRulesSay) {
    const std::vector<BotDifficulty> difficulties{BotDifficulty::easy(), BotDifficulty::normal(),
                                                  BotDifficulty::hard(), BotDifficulty::hard(),
                                                  BotDifficulty::normal()};
    struct Case {
        const char* name;
        Arena arena;
        MatchRules rules;
        bool byKills;
    };
    const Case cases[] = {
        {"first to 3 kills, no time limit", Arena(ArenaSize::small), MatchRules{3, 0.0f}, true},
        {"20 s without a kill target", Arena(ArenaSize::medium), MatchRules{0, 20.0f}, false},
    };
    for (const Case& c : cases) {
        // Each case runs a fresh match with the same seed, so its run does not depend on the other
        // case.
        BotMatch match(c.arena, c.rules, difficulties, 2024);
        constexpr int maxSteps = 60 * 60 * 10;  // ten minutes of play
        int endedEvents = 0;
        std::optional<TankID> announced;
        int steps = 0;
        std::int64_t shotsFired = 0;
        while (match.world.phase.isPlaying() && steps < maxSteps) {
            match.step();
            ++steps;
            for (const WorldEvent& event : match.events) {
                shotsFired += event.as<WorldEvent::ShellFired>() != nullptr;
            }
            // This is overwritten every step, but the loop stops right after the step that ends
            // the match, so it ends up holding that step's announcement.
            announced = matchEndedWinner(match.events, endedEvents);
            if (match.world.phase.isPlaying()) {
                for (const Tank& tank : match.world.tanks) {
                    // A kill target below 1 means there is none. Otherwise, reaching the target
                    // must end the match in the same step, so no tank may stand at it while play
                    // goes on.
                    ASSERT_TRUE(c.rules.killTarget < 1 || tank.kills < c.rules.killTarget)
                        << c.name << ": a tank at the kill target ends the match";
                }
            }
        }
        ASSERT_TRUE(match.world.isMatchOver()) << c.name << " did not end in " << steps;
        EXPECT_EQ(endedEvents, 1) << c.name;
        EXPECT_EQ(announced, match.world.phase.winner()) << c.name;
        EXPECT_GT(shotsFired, 0) << c.name;
        const std::vector<ScoreEntry> scores = match.world.scores();
        if (c.byKills) {
            ASSERT_TRUE(announced.has_value()) << c.name;
            EXPECT_EQ(*announced, scores.front().id) << c.name;
            EXPECT_GE(scores.front().kills, c.rules.killTarget) << c.name;
            // 600 s is maxSteps at 60 steps a second, so a kill match must end well before the
            // step cap.
            EXPECT_LT(match.world.elapsed, 600.0f) << c.name;
        } else {
            // 20 s of dt, summed one step at a time, reach the limit in step 1201.
            EXPECT_EQ(steps, 1201) << c.name;
            EXPECT_GE(match.world.elapsed, c.rules.timeLimit) << c.name;
            // Without a kill target, the time limit gives the match to whoever leads when it runs
            // out.
            EXPECT_EQ(announced, match.world.leader()) << c.name;
        }
        // Once the match is over every bot idles.
        for (BotController& bot : match.bots) {
            // command() on an ended world must give the idle command for every bot, not only for
            // the winner.
            EXPECT_EQ(bot.command(match.world), TankCommand::idle) << c.name;
        }
    }
}

// Both matches use the same arena, rules, difficulties and seed, so any difference can come only
// from sharing the graph.
TEST(BotsMatchTest, SharedGraphGivesTheSameMatchAsGraphsOfTheirOwn) {
    const std::vector<BotDifficulty> difficulties(6, BotDifficulty::normal());
    const Arena arena(ArenaSize::large);
    auto cache = std::make_shared<ArenaNavigationCache>();
    BotMatch shared(arena, MatchRules::standard, difficulties, 77, cache);
    BotMatch own(arena, MatchRules::standard, difficulties, 77);
    for (int step = 0; step < 60 * 40; ++step) {
        shared.step();
        own.step();
        // ASSERT stops at the first step that diverges, so the message names that step.
        ASSERT_EQ(shared.world, own.world) << "step " << step;
        ASSERT_EQ(shared.events, own.events) << "step " << step;
    }
    const ArenaNavigation* sharedGraph = nullptr;
    const ArenaNavigation* firstOwnGraph = nullptr;
    int routed = 0;
    for (std::size_t i = 0; i < shared.bots.size(); ++i) {
        EXPECT_EQ(shared.bots[i], own.bots[i]) << "bot " << i;
        // A bot that never needed a route has no graph, and there is nothing to compare for it.
        if (shared.bots[i].navigation == nullptr) {
            continue;
        }
        ++routed;
        if (sharedGraph == nullptr) {
            sharedGraph = shared.bots[i].navigation.get();
            firstOwnGraph = own.bots[i].navigation.get();
        } else {
            EXPECT_EQ(shared.bots[i].navigation.get(), sharedGraph) << "bot " << i;
            // Each own-graph bot must hold a graph different from the first routed bot's, while
            // every cached bot holds the same one.
            EXPECT_NE(own.bots[i].navigation.get(), firstOwnGraph) << "bot " << i;
        }
    }
    EXPECT_GE(routed, 2) << "the match must make several bots route for this to show anything";
}

}  // namespace
}  // namespace rf
