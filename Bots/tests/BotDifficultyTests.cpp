#include "Bots/BotDifficulty.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Bots/BotsJson.hpp"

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
        EXPECT_EQ(rows[i].preset, rows[i].expected) << rows[i].expected.name;
        EXPECT_EQ(all[i], rows[i].expected) << rows[i].expected.name;
    }
    EXPECT_EQ(all[1], BotDifficulty::normal());
}

TEST(BotDifficultyTest, EqualValuesHashAlikeAndNegativeZeroIsZero) {
    BotDifficulty a{"Custom", 0.0f, 0.0f, 1.0f, 1.0f, 10.0f};
    BotDifficulty b{"Custom", -0.0f, -0.0f, 1.0f, 1.0f, 10.0f};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<BotDifficulty>{}(a), std::hash<BotDifficulty>{}(b));
    b.speed = 0.5f;
    EXPECT_NE(a, b);
}

TEST(BotDifficultyTest, JsonRoundTripsAndNeedsEveryKey) {
    const nlohmann::json json = toJson(BotDifficulty::hard());
    EXPECT_EQ(json.size(), 6u);
    EXPECT_EQ(json.at("name"), "Hard");
    EXPECT_EQ(fromJson<BotDifficulty>(json), BotDifficulty::hard());
    for (const char* key : {"name", "turretResponsiveness", "aimError", "fireInterval", "speed",
                            "standoffDistance"}) {
        nlohmann::json partial = json;
        partial.erase(key);
        try {
            fromJson<BotDifficulty>(partial);
            ADD_FAILURE() << "decoded without " << key;
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.kind(), JsonDecodingError::Kind::keyNotFound) << key;
            EXPECT_STREQ(error.what(), "JsonDecodingError.keyNotFound") << key;
        }
    }
}

}  // namespace
}  // namespace rf
