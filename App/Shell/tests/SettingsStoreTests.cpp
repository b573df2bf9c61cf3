/*
 * Tests the readings a SettingsStore gives on an in-memory store, and the JSON file store's
 * handling of its file. The file store must survive a reopen, keep unknown keys and write a
 * private file by replacing it. It writes a burst of changes at most twice per writeInterval,
 * which the tests check through an injected clock, and it moves a corrupt file aside to ".bad".
 * The standard path follows XDG_CONFIG_HOME. TemporaryFolder gives each test its own directory,
 * and hard links show whether a write replaced the file or rewrote it.
 */
#include "App/Shell/SettingsStore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Logging/Log.hpp"

namespace rf {
namespace {

namespace fs = std::filesystem;

class TemporaryFolder {
public:
    // mkdtemp fills in the X's in place, so the pattern must be a writable buffer, hence
    // pattern.data() on a local string.
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "rf-defaults-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TemporaryFolder() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Reads the whole file; a missing file gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SettingsStore, BooleanIntegerAndStrictBooleanReadings) {
    struct Row {
        const char* name;
        nlohmann::json stored;
        bool boolean;
        std::optional<std::int64_t> integer;
        std::optional<bool> strict;
    };
    // boolean treats any nonzero number and the texts "YES", "true" and "007" as true, and "-0",
    // "no" and an array as false. integer gives 0 or 1 for booleans and 2 for 2.0, but nothing for
    // a fraction, text, or an unsigned value above the signed 64-bit range. strictBoolean accepts
    // only true, false, 0 and 1.
    const Row rows[] = {
        {"true", true, true, 1, true},
        {"false", false, false, 0, false},
        {"integer 3", 3, true, 3, std::nullopt},
        {"integer 0", 0, false, 0, false},
        {"integer 1", 1, true, 1, true},
        {"negative", -2, true, -2, std::nullopt},
        {"whole float", 2.0, true, 2, std::nullopt},
        {"fractional float", 2.5, true, std::nullopt, std::nullopt},
        {"text YES", "YES", true, std::nullopt, std::nullopt},
        {"text true", "true", true, std::nullopt, std::nullopt},
        {"text 007", "007", true, std::nullopt, std::nullopt},
        {"text -0", "-0", false, std::nullopt, std::nullopt},
        {"text no", "no", false, std::nullopt, std::nullopt},
        {"array", nlohmann::json::array({1}), false, std::nullopt, std::nullopt},
        {"huge unsigned", 18446744073709551615ull, true, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        InMemorySettingsStore defaults;
        defaults.set("k", row.stored);
        EXPECT_EQ(defaults.boolean("k"), row.boolean) << row.name;
        EXPECT_EQ(defaults.integer("k"), row.integer) << row.name;
        EXPECT_EQ(defaults.strictBoolean("k"), row.strict) << row.name;
    }
    // A missing key reads as false and as no integer.
    InMemorySettingsStore empty;
    EXPECT_FALSE(empty.boolean("missing"));
    EXPECT_EQ(empty.integer("missing"), std::nullopt);
}

TEST(JsonFileSettingsStore, SurvivesARestartKeepsUnknownKeysAndWritesPrivately) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "rumblefield" / "settings.json";
    {
        std::error_code error;
        fs::create_directories(file.parent_path(), error);
        // Written before the store opens, so the unknown key must survive the store's own rewrite.
        std::ofstream(file) << R"({"fromAFutureVersion": {"x": 1}, "botCount": 1})";
    }
    {
        // The first set is written at once, and the second falls within writeInterval; the scope's
        // end destroys the store, which writes it.
        JsonFileSettingsStore defaults(file);
        EXPECT_EQ(defaults.integer("botCount"), 1);
        defaults.set("botCount", 3);
        defaults.set("playerName", "Ann");
    }
    JsonFileSettingsStore reopened(file);
    EXPECT_EQ(reopened.integer("botCount"), 3);
    EXPECT_EQ(reopened.string("playerName"), "Ann");
    EXPECT_EQ(reopened.object("fromAFutureVersion"), (nlohmann::json{{"x", 1}}));

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Only the owner may read or write the file, and no ".tmp" sibling from the replacing write is
    // left behind.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

// A write cut short must leave the previous file whole, so a write never touches the file in
// place: it goes to a new file that replaces the old one. A second name of the old file shows
// which happened.
TEST(JsonFileSettingsStore, AWriteReplacesTheFileAndNeverRewritesItInPlace) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "settings.json";
    auto now = std::chrono::steady_clock::time_point{};
    // Time starts at the clock's epoch, and moving it by a full writeInterval makes the second set
    // due at once rather than held back.
    JsonFileSettingsStore defaults(file, [&] { return now; });
    defaults.set("botCount", 1);
    const std::string first = readFile(file);
    const fs::path previous = folder.path() / "previous.json";
    // A hard link shares the file's storage: a write in place would change `previous` too, while a
    // replacement leaves it with the old bytes.
    fs::create_hard_link(file, previous);

    now += JsonFileSettingsStore::writeInterval;
    defaults.set("botCount", 2);
    EXPECT_EQ(readFile(previous), first);
    EXPECT_EQ(JsonFileSettingsStore(file).integer("botCount"), 2);
    // The two names no longer refer to one file, so the write made a new file.
    EXPECT_FALSE(fs::equivalent(file, previous));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

// A change is written at once; those that follow within `writeInterval` are written together
// once it has passed, when the owner asks, or when the store goes: a burst of changes (a
// screen reader's edits of the name) costs two writes, not one each. Nothing is written while
// nothing changed.
TEST(JsonFileSettingsStore, ABurstOfChangesIsWrittenAtFirstAndOnceItHasPassed) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "settings.json";
    const fs::path previous = folder.path() / "previous.json";
    // Opens a separate store each time, so it reads what is on disk, not what the store under test
    // holds.
    const auto stored = [&] { return JsonFileSettingsStore(file).integer("botCount"); };
    auto now = std::chrono::steady_clock::time_point{};
    {
        JsonFileSettingsStore defaults(file, [&] { return now; });
        defaults.set("botCount", 1);
        EXPECT_EQ(stored(), 1);
        // Four sets and the removal of a missing key all fall inside the interval after the first
        // write.
        for (int count = 2; count <= 5; ++count) defaults.set("botCount", count);
        defaults.remove("unknown");
        now += JsonFileSettingsStore::writeInterval - std::chrono::milliseconds(1);
        // One millisecond short of writeInterval nothing is written, so the disk still holds 1.
        defaults.saveIfDue();
        EXPECT_EQ(stored(), 1);
        // At exactly writeInterval the held changes are due and the latest value, 5, is written.
        now += std::chrono::milliseconds(1);
        defaults.saveIfDue();
        EXPECT_EQ(stored(), 5);

        // The link detects a write: saveIfDue with nothing changed must leave the same file in
        // place.
        fs::create_hard_link(file, previous);
        now += JsonFileSettingsStore::writeInterval;
        defaults.saveIfDue();
        EXPECT_TRUE(fs::equivalent(file, previous)) << "written again without a change";
        // A full interval has passed since the last write, so 6 is written at once; 7 follows
        // within the interval, is held, and is written when the store goes at the scope's end.
        defaults.set("botCount", 6);
        EXPECT_EQ(stored(), 6);
        defaults.set("botCount", 7);
        EXPECT_EQ(stored(), 6);
    }
    EXPECT_EQ(stored(), 7);
}

TEST(JsonFileSettingsStore, CorruptFileIsKeptAsideAndDefaultsStartEmpty) {
    // The rows cover JSON cut short, an array where an object belongs, and bytes that are not
    // text. Each time the file is renamed to ".bad", the store starts empty and one message is
    // logged under "app".
    for (const char* corrupt : {"{\"botCount\": 2", "[1, 2, 3]", "\xff\xfe garbage"}) {
        TemporaryFolder folder;
        const fs::path file = folder.path() / "settings.json";
        std::ofstream(file) << corrupt;
        LogCapture capture;
        JsonFileSettingsStore defaults(file);
        EXPECT_EQ(defaults.object("botCount"), std::nullopt) << corrupt;
        EXPECT_EQ(readFile(file.string() + ".bad"), corrupt);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(capture.messages("app").size(), 1u) << corrupt;

        // The first set creates a new file in place of the one moved aside, and leaves the ".bad"
        // copy as it was.
        defaults.set("botCount", 0);
        EXPECT_EQ(JsonFileSettingsStore(file).integer("botCount"), 0);
        EXPECT_EQ(readFile(file.string() + ".bad"), corrupt)
            << "the kept copy is never overwritten";
    }
}

TEST(JsonFileSettingsStore, StandardPathFollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    const std::string restore = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/rf-config", 1);
    // An absolute XDG_CONFIG_HOME is used as the folder.
    EXPECT_EQ(JsonFileSettingsStore::standardPath(), "/tmp/rf-config/rumblefield/settings.json");
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    ::setenv("HOME", "/home/player", 1);
    // A relative XDG_CONFIG_HOME is ignored, and the path falls back to HOME/.config.
    EXPECT_EQ(JsonFileSettingsStore::standardPath(),
              "/home/player/.config/rumblefield/settings.json");
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace rf
