/*
 * Tests `GameSettings` over an in-memory store with a fixed random source. The tests cover the
 * fallbacks for an empty store, the generated name kept under "defaultPlayerName", the reading
 * rule for each key, the player name rule, and the difference between writing every assignment and
 * notifying only real changes.
 */
#include "App/Shell/GameSettings.hpp"

#include <gtest/gtest.h>

#include "App/Shell/SettingsStore.hpp"
#include "TankSimulation/Text/PlayerNames.hpp"

namespace rf {
namespace {

using Sensitivity = GameSettings::Sensitivity;
using Property = GameSettings::Property;

// A fixed draw; zero would be refused forever by an unbiased pick.
std::uint64_t fixedRandom() { return 0x9E3779B97F4A7C15ull; }

TEST(GameSettings, EmptyStoreGivesTheFallbacksAndStoresAGeneratedName) {
    InMemorySettingsStore defaults;
    // The host name "Mac" counts as generic, as the name rule rows below show, so a name is
    // generated.
    GameSettings settings(defaults, std::string("Mac"), fixedRandom);
    EXPECT_EQ(settings.mouseSensitivity(), Sensitivity::normal);
    EXPECT_EQ(settings.touchSensitivity(), Sensitivity::normal);
    EXPECT_EQ(settings.stickSensitivity(), Sensitivity::normal);
    EXPECT_FALSE(settings.isMuted());
    EXPECT_FALSE(settings.showPerformance());
    EXPECT_EQ(settings.botCount(), 2);
    EXPECT_EQ(settings.arenaSize(), ArenaSize::small);
    EXPECT_EQ(settings.drivingMode(), DrivingMode::simple);
    EXPECT_EQ(settings.difficultyIndex(), 1);
    EXPECT_TRUE(settings.shareOnLocalNetwork());
    EXPECT_FALSE(settings.autoAcceptPlayers());
    // The expected name comes from the same pick with the same draw.
    EXPECT_EQ(settings.playerName(), PlayerNames::pick(PlayerNames::all(), fixedRandom));
    // The generated name goes under "defaultPlayerName", leaving "playerName" unset.
    EXPECT_EQ(defaults.string("defaultPlayerName"), settings.playerName());
    EXPECT_EQ(defaults.object("playerName"), std::nullopt);

    // A second creation reuses the stored name and generates nothing.
    GameSettings again(defaults, std::string("Workshop"), [] { return ~0ull; });
    // A different host and draw still give the first name, read back from "defaultPlayerName".
    EXPECT_EQ(again.playerName(), settings.playerName());
}

TEST(GameSettings, StoredValuesAreReadWithTheirRules) {
    struct Row {
        const char* name;
        nlohmann::json stored;
        Sensitivity mouse;
        std::int64_t bots;
        std::int64_t difficulty;
        ArenaSize arena;
        DrivingMode driving;
        bool share;
    };
    // Each row stores one key, and the other columns hold the fallbacks. Sensitivity 3 reads as
    // very high, while 4, -1 and the text "2" fall back to normal. Bot counts clamp, 9 to 3 and -2
    // to 0, and the text "3" is ignored. Difficulty 5 clamps to 2. Arena and driving text must
    // match in case. The text "NO" leaves sharing at true, although `boolean` would read it as
    // false.
    const Row rows[] = {
        {"sensitivity 3",
         {{"mouseSensitivity", 3}},
         Sensitivity::veryHigh,
         2,
         1,
         ArenaSize::small,
         DrivingMode::simple,
         true},
        {"sensitivity 4",
         {{"mouseSensitivity", 4}},
         Sensitivity::normal,
         2,
         1,
         ArenaSize::small,
         DrivingMode::simple,
         true},
        {"sensitivity -1",
         {{"mouseSensitivity", -1}},
         Sensitivity::normal,
         2,
         1,
         ArenaSize::small,
         DrivingMode::simple,
         true},
        {"sensitivity text",
         {{"mouseSensitivity", "2"}},
         Sensitivity::normal,
         2,
         1,
         ArenaSize::small,
         DrivingMode::simple,
         true},
        {"bots 9",
         {{"botCount", 9}},
         Sensitivity::normal,
         3,
         1,
         ArenaSize::small,
         DrivingMode::simple,
         true},
        {"bots -2",
         {{"botCount", -2}},
         Sensitivity::normal,
         0,
         1,
         ArenaSize::small,
         DrivingMode::simple,
         true},
        {"bots text",
         {{"botCount", "3"}},
         Sensitivity::normal,
         2,
         1,
         ArenaSize::small,
         DrivingMode::simple,
         true},
        {"difficulty 5",
         {{"difficultyIndex", 5}},
         Sensitivity::normal,
         2,
         2,
         ArenaSize::small,
         DrivingMode::simple,
         true},
        {"arena medium",
         {{"arenaSize", "medium"}},
         Sensitivity::normal,
         2,
         1,
         ArenaSize::medium,
         DrivingMode::simple,
         true},
        {"arena Medium",
         {{"arenaSize", "Medium"}},
         Sensitivity::normal,
         2,
         1,
         ArenaSize::small,
         DrivingMode::simple,
         true},
        {"driving tank",
         {{"drivingMode", "tank"}},
         Sensitivity::normal,
         2,
         1,
         ArenaSize::small,
         DrivingMode::tank,
         true},
        {"driving TANK",
         {{"drivingMode", "TANK"}},
         Sensitivity::normal,
         2,
         1,
         ArenaSize::small,
         DrivingMode::simple,
         true},
        {"share false",
         {{"shareOnLocalNetwork", false}},
         Sensitivity::normal,
         2,
         1,
         ArenaSize::small,
         DrivingMode::simple,
         false},
        {"share text",
         {{"shareOnLocalNetwork", "NO"}},
         Sensitivity::normal,
         2,
         1,
         ArenaSize::small,
         DrivingMode::simple,
         true},
    };
    for (const Row& row : rows) {
        // Each row gets its own store and settings.
        InMemorySettingsStore defaults(row.stored);
        GameSettings settings(defaults, std::string("Host"), fixedRandom);
        EXPECT_EQ(settings.mouseSensitivity(), row.mouse) << row.name;
        EXPECT_EQ(settings.botCount(), row.bots) << row.name;
        EXPECT_EQ(settings.difficultyIndex(), row.difficulty) << row.name;
        EXPECT_EQ(settings.arenaSize(), row.arena) << row.name;
        EXPECT_EQ(settings.drivingMode(), row.driving) << row.name;
        EXPECT_EQ(settings.shareOnLocalNetwork(), row.share) << row.name;
    }
}

TEST(GameSettings, PlayerNameRule) {
    struct Row {
        const char* name;
        nlohmann::json stored;
        std::optional<std::string> hostName;
        std::string expected;
    };
    const std::string randomName = PlayerNames::pick(PlayerNames::all(), fixedRandom);
    std::string marks;
    // Each U+0301 is two bytes in UTF-8, so 500000 marks make 1,000,000 bytes, and the first 60
    // bytes hold 30 marks.
    for (int i = 0; i < 500000; ++i) marks += "\u0301";
    const std::string thirtyMarks = marks.substr(0, 60);
    // In the rows, 23 A's plus " B" cut to 24 characters leaves a trailing space, which is
    // trimmed. The "b" with 30 marks counts as one character, so 23 B's follow it. "Workshop
    // Computer Number" is exactly 24 characters. Control and direction characters are dropped.
    const Row rows[] = {
        {"trimmed, not written back", {{"playerName", "  Ann  "}}, "Host", "Ann"},
        // What the store holds is read cut to the name's limit, so no stored value, however
        // large, reaches the game as it was.
        {"a stored name cut to 24 characters",
         {{"playerName", "  " + std::string(1000000, 'A') + " "}},
         "Host",
         std::string(24, 'A')},
        {"a stored name of one huge character",
         {{"playerName", "a" + marks}},
         "Host",
         "a" + thirtyMarks},
        {"no white space after the cut",
         {{"playerName", std::string(23, 'A') + " B"}},
         "Host",
         std::string(23, 'A')},
        {"a stored default name cut too",
         {{"playerName", ""}, {"defaultPlayerName", "b" + marks + std::string(30, 'B')}},
         "Host",
         "b" + thirtyMarks + std::string(23, 'B')},
        {"only spaces falls through",
         {{"playerName", "   "}, {"defaultPlayerName", "Bo"}},
         "Host",
         "Bo"},
        {"generic Mac", nlohmann::json::object(), "Mac", randomName},
        {"generic iPad with spaces", nlohmann::json::object(), "  iPad ", randomName},
        {"empty host", nlohmann::json::object(), "", randomName},
        {"first 24 characters", nlohmann::json::object(), "Workshop Computer Number Seventeen",
         "Workshop Computer Number"},
        {"as the name rule makes it", nlohmann::json::object(), "\u202EWork\tshop\x07", "Workshop"},
        {"only controls is no name", nlohmann::json::object(), "\x07\u202E", randomName},
    };
    for (const Row& row : rows) {
        InMemorySettingsStore defaults(row.stored);
        GameSettings settings(defaults, row.hostName, fixedRandom);
        EXPECT_EQ(settings.playerName(), row.expected) << row.name;
    }
    InMemorySettingsStore defaults(nlohmann::json{{"playerName", "  Ann  "}});
    GameSettings settings(defaults, std::string("Host"), fixedRandom);
    // The trimming happens on reading; the stored text keeps its spaces.
    EXPECT_EQ(defaults.string("playerName"), "  Ann  ");
}

TEST(GameSettings, EveryAssignmentWritesButOnlyAChangeNotifies) {
    InMemorySettingsStore defaults;
    GameSettings settings(defaults, std::string("Host"), fixedRandom);
    std::vector<Property> told;
    Subscription heard = settings.subscribe([&](Property p) { told.push_back(p); });

    settings.setBotCount(2);  // unchanged
    // Setting an unchanged value still writes it but notifies no one.
    EXPECT_EQ(defaults.integer("botCount"), 2);
    EXPECT_TRUE(told.empty());

    settings.setMouseSensitivity(Sensitivity::high);
    settings.setArenaSize(ArenaSize::large);
    settings.setDrivingMode(DrivingMode::tank);
    settings.setPlayerName(" Zed ");
    settings.setShareOnLocalNetwork(false);
    EXPECT_EQ(told, (std::vector<Property>{Property::mouseSensitivity, Property::arenaSize,
                                           Property::drivingMode, Property::playerName,
                                           Property::shareOnLocalNetwork}));
    // High sensitivity is stored as the number 2.
    EXPECT_EQ(defaults.object("mouseSensitivity"), nlohmann::json(2));
    EXPECT_EQ(defaults.object("arenaSize"), nlohmann::json("large"));
    EXPECT_EQ(defaults.object("drivingMode"), nlohmann::json("tank"));
    EXPECT_EQ(defaults.object("playerName"), nlohmann::json(" Zed "));
    EXPECT_EQ(defaults.object("shareOnLocalNetwork"), nlohmann::json(false));

    heard.cancel();
    settings.setIsMuted(true);
    // After `cancel`, the mute change reaches no listener, so the count stays 5.
    EXPECT_EQ(told.size(), 5u);
    GameSettings reread(defaults, std::string("Host"), fixedRandom);
    EXPECT_TRUE(reread.isMuted());
    // The name was stored untrimmed and reads back trimmed.
    EXPECT_EQ(reread.playerName(), "Zed");
}

}  // namespace
}  // namespace rf
