/*
 * Checks Log's registry and its two destinations. Each accessor returns one shared Logger with the
 * fixed subsystem and its own category. Each of the five levels reaches both a LogCapture and the
 * in-memory ring. The ring drops the oldest lines beyond ringCapacity.
 */
#include "Logging/Log.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace rf {
namespace {

// Pairs an accessor with the category its logger must carry.
struct CategoryCase {
    const Logger& (*logger)();
    std::string_view category;
};

TEST(Log, EveryLoggerWritesUnderTheSubsystemWithItsCategory) {
    const CategoryCase cases[] = {
        {&Log::simulation, "simulation"},
        {&Log::rendering, "rendering"},
        {&Log::input, "input"},
        {&Log::audio, "audio"},
        {&Log::ai, "ai"},
        {&Log::app, "app"},
        {&Log::diagnostics, "diagnostics"},
        {&Log::network, "network"},
    };
    // Expected to hold exactly the lines written while it is alive, none from earlier tests.
    LogCapture capture;
    for (const auto& c : cases) {
        const Logger& logger = c.logger();
        EXPECT_EQ(&logger, &c.logger()) << "a logger is made once and shared";
        EXPECT_EQ(logger.subsystem(), "com.vellard.Rumblefield");
        EXPECT_EQ(logger.category(), c.category);
        logger.info("hello {}", c.category);
    }
    const auto entries = capture.entries();
    // ASSERT rather than EXPECT, so the loop below never indexes past the entries.
    ASSERT_EQ(entries.size(), std::size(cases));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].subsystem, Log::subsystem);
        EXPECT_EQ(entries[i].category, cases[i].category);
        EXPECT_EQ(entries[i].message, "hello " + std::string(cases[i].category));
    }
}

TEST(Log, LevelsSurviveToTheRingAndCaptures) {
    LogCapture capture;
    Log::app().debug("d {}", 1);
    Log::app().info("i {}", 2);
    // Two string arguments check fmt substitution into the stored message.
    Log::app().notice("App launched: version {} build {}", "1.0", "7");
    Log::app().error("e {}", -4);
    Log::app().fault("f");
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 5u);
    const LogLevel levels[] = {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error,
                               LogLevel::fault};
    const char* names[] = {"debug", "info", "notice", "error", "fault"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[i].level, levels[i]);
        EXPECT_EQ(logLevelName(entries[i].level), names[i]);
    }
    EXPECT_EQ(entries[2].message, "App launched: version 1.0 build 7");
    EXPECT_EQ(entries[3].message, "e -4");

    // The last five ring lines, oldest first, are the five just written, debug included.
    const auto recent = Log::recentEntries(5);
    ASSERT_EQ(recent.size(), 5u);
    EXPECT_EQ(recent.back().message, "f");
    EXPECT_EQ(recent.front().level, LogLevel::debug) << "debug lines are kept in the ring too";
}

TEST(Log, RingKeepsOnlyTheMostRecentLines) {
    const std::size_t extra = 25;
    for (std::size_t i = 0; i < Log::ringCapacity + extra; ++i) {
        Log::simulation().debug("line {}", i);
    }
    const auto all = Log::recentEntries();
    ASSERT_EQ(all.size(), Log::ringCapacity);
    EXPECT_EQ(all.front().message, "line " + std::to_string(extra));
    EXPECT_EQ(all.back().message, "line " + std::to_string(Log::ringCapacity + extra - 1));
    EXPECT_EQ(Log::recentEntries(3).front().message,
              "line " + std::to_string(Log::ringCapacity + extra - 3));
}

TEST(Log, FirstUseFromManyThreadsMakesOneLogger) {
    std::vector<const Logger*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Each thread writes only its own slot of seen, so no lock is needed; the joins below
        // order those writes before the reads.
        threads.emplace_back([&seen, i] {
            seen[i] = &Log::audio();
            Log::audio().debug("thread {}", i);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto* logger : seen) {
        EXPECT_EQ(logger, seen.front());
    }
}

}  // namespace
}  // namespace rf
