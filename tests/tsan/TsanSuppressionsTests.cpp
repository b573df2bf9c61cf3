// Races between two pieces of our own code where one of them runs inside GLib: ThreadSanitizer
// must report them with the project's suppressions in force. A `race:` suppression that names
// a whole library matches a frame anywhere in either stack (and in the stacks that created
// the threads), so it would silence these too; skipping only the libraries' own calls into
// libc (`called_from_lib`) keeps them visible.
//
// Each race runs in a child process (a death test) that ThreadSanitizer ends at its first
// report (halt_on_error=1, exit status 66).

#include <glib.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr int tsanExitStatus = 66;

// Plain, unsynchronised: every write below is a deliberate race. Each race reads it back
// after its join, so the optimiser keeps the writes.
int sharedByTwo = 0;

void writtenByAThreadOfOurs() { sharedByTwo = 1; }

gboolean writtenByAnIdleCallbackOfOurs(gpointer) {
    sharedByTwo = 2;
    return G_SOURCE_REMOVE;
}

// An idle callback on the main context, as the accessibility bridge's clicks run, against a
// thread of ours.
int raceAgainstAnIdleCallback() {
    GMainContext* context = g_main_context_new();
    GSource* idle = g_idle_source_new();
    g_source_set_callback(idle, writtenByAnIdleCallbackOfOurs, nullptr, nullptr);
    g_source_attach(idle, context);
    g_source_unref(idle);
    std::thread other(writtenByAThreadOfOurs);
    while (g_main_context_iteration(context, FALSE)) {
    }
    other.join();
    g_main_context_unref(context);
    return sharedByTwo;
}

gpointer writtenOnAGLibThread(gpointer) {
    sharedByTwo = 3;
    return nullptr;
}

// Our function on a thread GLib started, as the D-Bus callbacks of a library run, against
// the main thread.
int raceOnAGLibThread() {
    GThread* thread = g_thread_new("rf-race", writtenOnAGLibThread, nullptr);
    sharedByTwo = 4;
    g_thread_join(thread);
    return sharedByTwo;
}

struct RaceCase {
    const char* name;
    int (*race)();
    const char* ourFunction;
};

void PrintTo(const RaceCase& race, std::ostream* out) { *out << race.name; }

class TsanSuppressions : public ::testing::TestWithParam<RaceCase> {};

TEST_P(TsanSuppressions, AReportWithOurOwnFrameOnEitherSideShows) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const RaceCase& race = GetParam();
    EXPECT_EXIT(
        {
            // Unreported, the race ends normally.
            std::exit(race.race() > 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(tsanExitStatus),
        std::string("WARNING: ThreadSanitizer: data race(.|\n)*") + race.ourFunction);
}

INSTANTIATE_TEST_SUITE_P(
    ThroughGLib, TsanSuppressions,
    ::testing::Values(RaceCase{"IdleCallback", raceAgainstAnIdleCallback,
                               "writtenByAnIdleCallbackOfOurs"},
                      RaceCase{"GLibThread", raceOnAGLibThread, "writtenOnAGLibThread"}),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.name); });

}  // namespace
