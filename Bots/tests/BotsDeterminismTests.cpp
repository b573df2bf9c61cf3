#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Bots/tests/BotMatch.hpp"

namespace rf {
namespace {

// Regenerate when the simulation's or the bots' arithmetic changes on purpose: the test
// prints the new value. Both compilers, at every optimisation level, must produce it.
constexpr std::uint64_t goldenHash = 0xCBAE732A86270E5Au;

TEST(BotsDeterminismTest, BotsOnlyMatchOnALargeArenaHashesToTheGoldenValue) {
    // Three of each difficulty on the largest generated arena, standard rules, to the end.
    std::vector<BotDifficulty> difficulties;
    for (int i = 0; i < 3; ++i) {
        for (const BotDifficulty& difficulty : BotDifficulty::all()) {
            difficulties.push_back(difficulty);
        }
    }
    testing::BotMatch match(Arena(ArenaSize::large), MatchRules::standard, difficulties,
                            0x5EED5EED5EED5EEDu, std::make_shared<ArenaNavigationCache>());
    testing::WorldHasher hasher;
    hasher.add(match.world);
    constexpr int maxSteps = 60 * 301;
    int steps = 0;
    while (match.world.phase.isPlaying() && steps < maxSteps) {
        match.step();
        ++steps;
        hasher.add(match.events);
        hasher.add(match.world);
    }
    ASSERT_TRUE(match.world.isMatchOver());
    EXPECT_EQ(hasher.value(), goldenHash)
        << std::hex << std::showbase << "bots-only match hash " << hasher.value() << " after "
        << std::dec << steps << " steps";
}

}  // namespace
}  // namespace rf
