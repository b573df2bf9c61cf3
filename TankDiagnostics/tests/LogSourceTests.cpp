/*
 * Tests OSLogSource, which reads back the log lines written under one subsystem. It renders each
 * line as a UTC timestamp with milliseconds, the level word in brackets, the category and the
 * message. collectLines hands its work to a task runner and reports the text or an exception to a
 * callback, while collectNow returns the text directly. A line limit keeps only the newest lines.
 */
#include "TankDiagnostics/Export/LogSource.hpp"

#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "TestSupport.hpp"

namespace rf {
namespace {

// "... app: m3\n... app: m4" gives "3 4".
std::string messageNumbers(const std::string& text) {
    // Takes the text after each ": m" up to its line's end. On the last line find returns npos,
    // and substr with that huge length simply reads to the end of the text.
    std::string numbers;
    std::size_t at = 0;
    while ((at = text.find(": m", at)) != std::string::npos) {
        at += 3;
        const auto end = text.find('\n', at);
        numbers += (numbers.empty() ? "" : " ") + text.substr(at, end - at);
    }
    return numbers;
}

// Each test writes under a subsystem of its own, so lines of other tests never count.
class LogSourceTest : public ::testing::Test {
protected:
    // The test name makes the subsystem unique per test, so lines left in the log by earlier tests
    // are never collected.
    std::string subsystem_ = std::string("test.logsource.") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Logger app_{subsystem_, "app"};
    // Same category but another subsystem, so its entries must never appear in a collection.
    Logger other_{"com.example.Other", "app"};

    // Draining the runner lets the queued work finish before returning. If the callback never
    // fires, text stays "<not called>" and the caller's comparison fails.
    std::string collect(std::int64_t maxLines) {
        test::ManualTaskRunner runner;
        std::string text = "<not called>";
        OSLogSource(subsystem_, maxLines)
            .collectLines(runner, [&](std::string t, std::exception_ptr e) {
                EXPECT_FALSE(e);
                text = std::move(t);
            });
        runner.drain();
        return text;
    }
};

TEST_F(LogSourceTest, LineFormatAndOnlyTheSubsystemsEntries) {
    app_.info("first {}", 1);
    other_.info("never shown");
    Logger diagnostics(subsystem_, "diagnostics");
    // Lines of every category in the subsystem come out oldest first, with no line feed after the
    // last.
    diagnostics.notice("second");
    const auto text = collect(20000);
    EXPECT_TRUE(test::matchesMask(text,
                                  "####-##-##T##:##:##.###Z [info] app: first 1\n"
                                  "####-##-##T##:##:##.###Z [notice] diagnostics: second"))
        << text;
}

TEST_F(LogSourceTest, KeepsTheNewestLinesOldestFirst) {
    const struct {
        std::int64_t maxLines;
        int written;
        std::string expected;
    } cases[] = {
        {5, 5, "0 1 2 3 4"},  // exactly the limit: no wrap
        {5, 8, "3 4 5 6 7"},  // three more: the first three are gone
        {1, 4, "3"},          // only the newest
        {5, 0, ""},           // nothing of this subsystem
    };
    for (const auto& c : cases) {
        // Each case writes under a subsystem of its own, so lines from earlier cases never add to
        // its count.
        Logger fresh(
            subsystem_ + "." + std::to_string(c.maxLines) + "." + std::to_string(c.written), "app");
        for (int i = 0; i < c.written; ++i) {
            fresh.debug("m{}", i);
        }
        const auto text = messageNumbers(OSLogSource(fresh.subsystem(), c.maxLines).collectNow());
        EXPECT_EQ(text, c.expected) << c.maxLines << "/" << c.written;
    }
}

TEST_F(LogSourceTest, MessagesAreNotEscapedAndNoLineFeedFollowsTheLast) {
    app_.error("two\nlines");
    const auto text = collect(10);
    EXPECT_TRUE(text.ends_with("[error] app: two\nlines")) << text;
}

// A limit of zero or below calls back at once, inside collectLines, with empty text and queues no
// background work.
TEST_F(LogSourceTest, NoLinesWantedGivesEmptyTextAtOnce) {
    app_.info("present");
    for (const std::int64_t limit : {0, -5}) {
        test::ManualTaskRunner runner;
        bool called = false;
        OSLogSource(subsystem_, limit)
            .collectLines(runner, [&](std::string text, std::exception_ptr e) {
                called = true;
                EXPECT_EQ(text, "");
                EXPECT_FALSE(e);
            });
        EXPECT_TRUE(called) << "no background job for nothing";
        EXPECT_TRUE(runner.background.empty());
    }
}

TEST(LogSourceLevels, EveryLevelHasItsWordAndAnythingElseIsLog) {
    EXPECT_EQ(OSLogSource::levelWord(LogLevel::debug), "debug");
    EXPECT_EQ(OSLogSource::levelWord(LogLevel::info), "info");
    EXPECT_EQ(OSLogSource::levelWord(LogLevel::notice), "notice");
    EXPECT_EQ(OSLogSource::levelWord(LogLevel::error), "error");
    EXPECT_EQ(OSLogSource::levelWord(LogLevel::fault), "fault");
    EXPECT_EQ(OSLogSource::levelWord(static_cast<LogLevel>(99)), "log");
}

}  // namespace
}  // namespace rf
