/*
 * Tests that a difficulty and a generator survive a JSON round trip. It also tests that a missing
 * key, a wrong type or a negative state is refused with the expected error kind.
 */
#include "Bots/Json/BotsJson.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace rf {
namespace {

TEST(BotDifficultyTest, JsonRoundTripsAndNeedsEveryKey) {
    const nlohmann::json json = toJson(BotDifficulty::hard());
    // Six keys: the name and the five numbers, and nothing more.
    EXPECT_EQ(json.size(), 6u);
    EXPECT_EQ(json.at("name"), "Hard");
    EXPECT_EQ(fromJson<BotDifficulty>(json), BotDifficulty::hard());
    for (const char* key : {"name", "turretResponsiveness", "aimError", "fireInterval", "speed",
                            "standoffDistance"}) {
        nlohmann::json partial = json;
        // Removing one key at a time checks that every key is required, and that the error's
        // what() names only the kind.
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

TEST(SplitMix64Test, JsonHasTheOneKeyState) {
    // The largest 64-bit value checks that the state is written as an unsigned integer without
    // loss.
    const SplitMix64 generator{0xFFFFFFFFFFFFFFFFu};
    const nlohmann::json json = toJson(generator);
    EXPECT_EQ(json.dump(), R"({"state":18446744073709551615})");
    EXPECT_EQ(fromJson<SplitMix64>(json), generator);
    struct Case {
        const char* text;
        JsonDecodingError::Kind kind;
    };
    const Case cases[] = {
        {R"({"seed":1})", JsonDecodingError::Kind::keyNotFound},
        {R"({"state":-1})", JsonDecodingError::Kind::dataCorrupted},
        {R"({"state":"1"})", JsonDecodingError::Kind::typeMismatch},
        {R"([1])", JsonDecodingError::Kind::typeMismatch},
    };
    for (const Case& c : cases) {
        try {
            fromJson<SplitMix64>(nlohmann::json::parse(c.text));
            ADD_FAILURE() << c.text << " decoded";
        } catch (const JsonDecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.text;
        }
    }
}

}  // namespace
}  // namespace rf
