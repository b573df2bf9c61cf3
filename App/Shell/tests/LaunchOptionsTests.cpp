/*
 * Tests LaunchOptions::parse and LaunchOptions::asksForHelp against tables of argument lists, each
 * row carrying a name or its arguments so a failed expectation shows which case broke. The tables
 * fix how each option's value is accepted, bounded or dropped on its own, how a "--join" value
 * splits into host and port, which bare flags set which fields, and where "--help" or "-h" counts.
 * Every row builds its options with a fresh call, so no row depends on another.
 */
#include "App/Shell/LaunchOptions.hpp"

#include <gtest/gtest.h>

namespace rf {
namespace {

using Args = std::vector<std::string>;

// Appends `count` copies of one mark, so a name can exceed any bound without a long literal;
// marks(0) gives the empty string.
std::string marks(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\u0301";
    return text;
}

// Each row tests one option and expects nullopt for the other two, so a value that fails to parse
// is also shown to leave the other options untouched.
TEST(LaunchOptions, ValuesThatDoNotParseAreIgnoredOptionByOption) {
    struct Row {
        const char* name;
        Args arguments;
        std::optional<std::int64_t> bots;
        std::optional<std::uint16_t> port;
        std::optional<std::string> playerName;
    };
    // Traced from the rows: "--bots 7" gives 3 and "-2" gives 0, so numbers out of range are
    // clamped, but text, a leading space, a value past 64 bits or a missing value gives nothing,
    // and a repeated option keeps its first value. "--port" is not clamped: 65536 and -1 give
    // nothing. A name keeps 24 whole characters, not bytes or code points, and a character's marks
    // are cut to 30. Control characters and the reordering mark are dropped, though the printable
    // "[2J" of an escape stays. A blank name becomes "PLAYER", and an empty or invalid UTF-8 name
    // gives nothing.
    const Row rows[] = {
        {"bots clamped high", {"--bots", "7"}, 3, std::nullopt, std::nullopt},
        {"bots clamped low", {"--bots", "-2"}, 0, std::nullopt, std::nullopt},
        {"bots not a number", {"--bots", "two"}, std::nullopt, std::nullopt, std::nullopt},
        {"bots with space", {"--bots", " 2"}, std::nullopt, std::nullopt, std::nullopt},
        {"bots past 64 bits",
         {"--bots", "99999999999999999999"},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"bots as last argument", {"--play", "--bots"}, std::nullopt, std::nullopt, std::nullopt},
        {"first occurrence wins", {"--bots", "1", "--bots", "3"}, 1, std::nullopt, std::nullopt},
        {"port", {"--port", "65535"}, std::nullopt, 65535, std::nullopt},
        {"port out of range", {"--port", "65536"}, std::nullopt, std::nullopt, std::nullopt},
        {"port negative", {"--port", "-1"}, std::nullopt, std::nullopt, std::nullopt},
        {"name cut to 24 characters",
         {"--name", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"},
         std::nullopt,
         std::nullopt,
         "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {"name cut at whole characters",
         {"--name", "\U0001F1EB\U0001F1F7ééééééééééééééééééééééééé"},
         std::nullopt,
         std::nullopt,
         "\U0001F1EB\U0001F1F7ééééééééééééééééééééééé"},
        {"name of one character of many marks, kept to its bound",
         {"--name", "A" + marks(60000) + "B"},
         std::nullopt,
         std::nullopt,
         "A" + marks(30) + "B"},
        {"empty name", {"--name", ""}, std::nullopt, std::nullopt, std::nullopt},
        // What the name rule takes out never reaches the settings, and so never the network.
        {"name with controls and a reordering mark",
         {"--name", "\u202E\tAnn\x07\x1b[2J\n"},
         std::nullopt,
         std::nullopt,
         "Ann[2J"},
        {"blank name", {"--name", "   "}, std::nullopt, std::nullopt, "PLAYER"},
        // Never a name a player chose; the settings must not get it.
        {"name not UTF-8",
         {"--name",
          "Ann\xff"
          "e"},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"name ending inside a character",
         {"--name", "Ren\xc3"},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"name as last argument", {"--name"}, std::nullopt, std::nullopt, std::nullopt},
    };
    // The three fields are checked separately, so one row can report more than one failure.
    for (const Row& row : rows) {
        const auto options = LaunchOptions::parse(row.arguments);
        EXPECT_EQ(options.bots, row.bots) << row.name;
        EXPECT_EQ(options.port, row.port) << row.name;
        EXPECT_EQ(options.name, row.playerName) << row.name;
    }
}

// Each value is followed by "--play", so a rejected value still leaves the next argument
// unconsumed.
TEST(LaunchOptions, JoinNeedsExactlyAHostAndAPort) {
    struct Row {
        const char* value;
        std::optional<LaunchOptions::Join> join;
    };
    // In "::host:9" the leading colons do not count: the host comes back as "host" while the third
    // field keeps the value as given. Any colon left after that, as in "a:b:1" or "fe80::1:4000",
    // rejects the value, as does a missing, non-numeric or above-65535 port. Port 0 is accepted.
    const Row rows[] = {
        {"127.0.0.1:4000", LaunchOptions::Join{"127.0.0.1", 4000, "127.0.0.1:4000"}},
        {"game-host.local:0", LaunchOptions::Join{"game-host.local", 0, "game-host.local:0"}},
        {"::host:9", LaunchOptions::Join{"host", 9, "::host:9"}},
        {"host", std::nullopt},
        {"host:", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:port", std::nullopt},
        {"a:b:1", std::nullopt},
        {"a:1:2", std::nullopt},
        {"fe80::1:4000", std::nullopt},
    };
    for (const Row& row : rows) {
        const auto options = LaunchOptions::parse({"--join", row.value, "--play"});
        // joinGiven is set even when the value is rejected, so a caller can tell a bad address
        // from no "--join" at all.
        EXPECT_TRUE(options.joinGiven) << row.value;
        EXPECT_EQ(options.join, row.join) << row.value;
    }
}

TEST(LaunchOptions, FlagsAndPause) {
    const auto options = LaunchOptions::parse(
        {"rumblefield", "--autoplay", "--share", "--auto-accept", "--quick-round", "--autojoin",
         "--export-logs", "--perf", "--peer-to-peer", "--pause-at", "2.5"});
    EXPECT_TRUE(options.autoplay && options.share && options.autoAccept && options.quickRound &&
                options.autojoin && options.exportLogs && options.perf && options.peerToPeer);
    // Flags absent from the list stay false.
    EXPECT_FALSE(options.play || options.joinGiven || options.testReport);
    EXPECT_EQ(options.pauseAt, 2.5);

    // The pause must be a finite number within bounds: infinity, NaN, 1e300, text and the empty
    // string all give no pause.
    for (const char* bad : {"inf", "nan", "1e300", "soon", ""}) {
        EXPECT_EQ(LaunchOptions::parse({"--pause-at", bad}).pauseAt, std::nullopt) << bad;
    }
    // A negative pause is clamped to zero rather than dropped.
    EXPECT_EQ(LaunchOptions::parse({"--pause-at", "-3"}).pauseAt, 0.0);
    // Uses the class's own constant, so the test follows any change to the flag's spelling.
    EXPECT_TRUE(LaunchOptions::parse({std::string(LaunchOptions::testReportFlag)}).testReport);
}

// "--help" and "-h" ask for the options' help wherever they stand, except as the value an
// option takes (a player may be named "-h").
TEST(LaunchOptions, HelpIsAskedForByEitherFlagButNotByAnOptionsValue) {
    // An option that takes a value consumes the next argument even when it looks like a flag, so
    // "--bots --help" and "--join -h --pause-at --help" ask for nothing. Matching is exact:
    // "--helpme", "-H" and "help" do not count.
    const struct {
        Args arguments;
        bool help;
    } rows[] = {
        {{"rumblefield", "--help"}, true},
        {{"rumblefield", "-h"}, true},
        {{"rumblefield", "--play", "--bots", "2", "--help"}, true},
        {{"rumblefield", "--name", "-h"}, false},
        {{"rumblefield", "--bots", "--help"}, false},
        {{"rumblefield", "--join", "-h", "--pause-at", "--help"}, false},
        {{"rumblefield", "--name", "Ann", "-h"}, true},
        // Only the first "--name" takes a value.
        {{"rumblefield", "--name", "Ann", "--name", "-h"}, true},
        {{"rumblefield", "--helpme", "-H", "help"}, false},
        {{"rumblefield"}, false},
    };
    for (const auto& row : rows) {
        std::string shown;
        // Joins the arguments with spaces only to label a failure.
        for (const auto& argument : row.arguments) shown += argument + " ";
        EXPECT_EQ(LaunchOptions::asksForHelp(row.arguments), row.help) << shown;
    }
}

}  // namespace
}  // namespace rf
