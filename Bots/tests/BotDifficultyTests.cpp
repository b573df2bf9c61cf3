/*
 * Checks each of the three preset difficulties field by field against fixed values and in its
 * place in all(), and that equality and hashing treat a negative zero as zero.
 */
#include "Bots/BotDifficulty.hpp"

#include <string>

#include <gtest/gtest.h>

namespace rf {
namespace {

TEST(BotDifficultyTest, PresetsInOrder) {
    struct Row {
        const BotDifficulty& preset;
        BotDifficulty expected;
    };
    const Row rows[] = {
        {BotDifficulty::easy(), {"Easy", 0.35f, 0.14f, 1.8f, 0.6f, 18.0f}},
        {BotDifficulty::normal(), {"Normal", 0.6f, 0.07f, 1.1f, 0.85f, 16.0f}},
        {BotDifficulty::hard(), {"Hard", 0.95f, 0.025f, 0.65f, 1.0f, 14.0f}},
    };
    const auto& all = BotDifficulty::all();
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The named preset and the entry of all() at the same index are checked on their own, so
        // neither can drift from the table.
        EXPECT_EQ(rows[i].preset, rows[i].expected) << rows[i].expected.name;
        EXPECT_EQ(all[i], rows[i].expected) << rows[i].expected.name;
    }
    EXPECT_EQ(all[1], BotDifficulty::normal());
}

TEST(BotDifficultyTest, EqualValuesHashAlikeAndNegativeZeroIsZero) {
    BotDifficulty a{"Custom", 0.0f, 0.0f, 1.0f, 1.0f, 10.0f};
    BotDifficulty b{"Custom", -0.0f, -0.0f, 1.0f, 1.0f, 10.0f};
    EXPECT_EQ(a, b);
    // -0.0f and 0.0f differ in their bits, so equal values only hash alike if the hash does not go
    // by raw float bits.
    EXPECT_EQ(std::hash<BotDifficulty>{}(a), std::hash<BotDifficulty>{}(b));
    b.speed = 0.5f;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace rf
