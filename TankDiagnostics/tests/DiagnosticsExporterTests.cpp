/*
 * Tests DiagnosticsExporter, which reads log text through a LogSource, writes a zip holding
 * report.txt and log.txt into its folder, prunes older archives down to a limit and reports to a
 * completion. Most tests use a ManualTaskRunner that exportNow drains on the test's own thread.
 * Others use a WorkerTaskRunner whose results come back through PostedJobs, which stands in for
 * the app's main queue. Helpers make backdated archive-named files and list what a fresh exporter
 * sees. The cases cover naming, file modes, pruning order, refusal while busy, how errors pass
 * through, permission checks in a child process, and refused or throwing jobs.
 */
#include "TankDiagnostics/Export/DiagnosticsExporter.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <future>

#include "Logging/Log.hpp"
#include "TankDiagnostics/Core/DiagnosticsError.hpp"
#include "TestSupport.hpp"

namespace rf {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// A fixed log text, or a failure.
struct FakeLogSource final : LogSource {
    // This text is 42 bytes long, which is the log.txt size the first test's listing mask expects.
    std::string text = "2026-12-13T13:45:18.123Z [info] app: hello";
    std::exception_ptr error;
    // The work runs through the given runner. On failure the completion gets an empty string along
    // with the error.
    void collectLines(TaskRunner& runner, Completion completion) const override {
        runner.perform<std::string>(
            [this] {
                // Throwing inside the runner's job sends a chosen failure down the runner's own
                // error path.
                if (error) std::rethrow_exception(error);
                return text;
            },
            [completion](BackgroundResult<std::string> result) {
                completion(result.succeeded() ? result.get() : std::string(), result.error());
            });
    }
};

std::string fileName(const fs::path& path) { return path.filename().string(); }

// The main queue of these tests: worker threads post to it, and the test's own thread drains it
// as the app's main loop does.
class PostedJobs {
public:
    // Called from worker threads, so the push happens under the mutex and a waiting runUntil is
    // woken.
    std::function<void(TaskRunner::Job)> poster() {
        return [this](TaskRunner::Job job) {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            posted_.notify_one();
        };
    }
    // False when nothing more was posted for ten seconds while `done` still did not hold.
    bool runUntil(const bool& done) {
        while (!done) {
            std::unique_lock lock(mutex_);
            if (!posted_.wait_for(lock, std::chrono::seconds(10), [&] { return !jobs_.empty(); })) {
                return false;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            // The lock is released before the job runs, because a job may post further jobs
            // through poster(), which takes the same mutex.
            lock.unlock();
            job();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<TaskRunner::Job> jobs_;
};

class DiagnosticsExporterTest : public ::testing::Test {
protected:
    // The fixed time makes the timestamp in the archive name predictable, so tests can match it
    // exactly.
    DiagnosticsReport report(Clock::time_point at = Clock::from_time_t(1797169524)) {
        DiagnosticsReport r;
        r.generatedAt = at;
        r.notes = {"from the test"};
        return r;
    }

    // The folder does not exist yet, so the first export creates it.
    std::unique_ptr<DiagnosticsExporter> exporter(std::int64_t limit = 5) {
        return std::make_unique<DiagnosticsExporter>(folder_, logSource_, limit, runner_);
    }

    struct Outcome {
        fs::path archive;
        std::exception_ptr error;
        bool done = false;
    };

    // drain runs every queued job on this thread before returning, so the completion's reference
    // to the local outcome is still alive when it fires.
    Outcome exportNow(DiagnosticsExporter& e, DiagnosticsReport r) {
        Outcome outcome;
        e.exportArchive(std::move(r), [&](fs::path archive, std::exception_ptr error) {
            outcome = {std::move(archive), error, true};
        });
        runner_.drain();
        EXPECT_TRUE(outcome.done);
        return outcome;
    }

    // An export on real worker threads, its outcome checked to arrive on this thread.
    Outcome exportOnWorkers(DiagnosticsExporter& e, PostedJobs& main) {
        const auto mainThread = std::this_thread::get_id();
        Outcome outcome;
        e.exportArchive(report(), [&](fs::path archive, std::exception_ptr error) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            outcome = {std::move(archive), error, true};
        });
        EXPECT_TRUE(main.runUntil(outcome.done)) << "the caller never heard back";
        return outcome;
    }

    // An archive-named file with a modification time some seconds back.
    fs::path oldArchive(const std::string& stamp, int secondsAgo) {
        const auto path = folder_ / ("Rumblefield-diagnostics-" + stamp + ".zip");
        test::writeBytes(path, {1, 2, 3});
        timespec times[2] = {{Clock::to_time_t(Clock::now()) - secondsAgo, 0},
                             {Clock::to_time_t(Clock::now()) - secondsAgo, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    }

    // A fresh exporter lists the folder oldest first, so the last names are the newest archives.
    std::vector<std::string> names() {
        std::vector<std::string> result;
        for (const auto& p : exporter()->listArchives()) {
            result.push_back(fileName(p));
        }
        return result;
    }

    test::TemporaryDirectory temporary_;
    fs::path folder_ = temporary_.path() / "cache" / "Diagnostics";
    std::shared_ptr<FakeLogSource> logSource_ = std::make_shared<FakeLogSource>();
    test::ManualTaskRunner runner_;
};

// H in the mask stands for an uppercase hex digit, and the fixed 4 follows the layout of a random
// UUID. The folder is expected at 0700 and the archive at 0600. A single entry in the folder shows
// that the temporary file was not left behind.
TEST_F(DiagnosticsExporterTest, FirstExportCreatesAPrivateFolderAndAValidArchive) {
    LogCapture capture;
    auto e = exporter();
    const auto outcome = exportNow(*e, report());
    ASSERT_FALSE(outcome.error);
    EXPECT_FALSE(e->isBusy());
    EXPECT_EQ(outcome.archive.parent_path(), folder_);
    EXPECT_TRUE(test::matchesMask(fileName(outcome.archive),
                                  "Rumblefield-diagnostics-20261213-134524-"
                                  "HHHHHHHH-HHHH-4HHH-HHHH-HHHHHHHHHHHH.zip"))
        << outcome.archive;
    EXPECT_EQ(test::permissions(folder_), 0700u);
    EXPECT_EQ(test::permissions(outcome.archive), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
        << "no temporary file is left";

    const auto reportText = report().text();
    const auto listing = test::checkArchive(outcome.archive);
    EXPECT_TRUE(test::matchesMask(listing, "report.txt # * hhhhhhhh\nlog.txt 0 42 hhhhhhhh\n"))
        << listing;
    const auto extracted = test::run({"unzip", "-p", outcome.archive.string(), "report.txt"});
    EXPECT_EQ(extracted.output, reportText);
    EXPECT_EQ(test::run({"unzip", "-p", outcome.archive.string(), "log.txt"}).output,
              logSource_->text);

    EXPECT_EQ(names(), std::vector<std::string>{fileName(outcome.archive)});
    const auto lines = capture.messages("diagnostics");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Diagnostics archive written: " + fileName(outcome.archive) + " " +
                            std::to_string(fs::file_size(outcome.archive)) + " bytes");
}

// The folder starts with five archives (A at 500 s old, then the B's at 400, 390, 380 and 370 s)
// plus two files that are not archives. With a limit of 5, the first export makes six archives and
// A goes. The second export makes six again and the 400 s B goes. That leaves three B's followed
// by first and second.
TEST_F(DiagnosticsExporterTest, PruningKeepsTheNewestUpToTheLimitAndNeverTheNewOne) {
    fs::create_directories(folder_);
    const auto oldest = oldArchive("20200101-000000-A", 500);
    for (int i = 0; i < 4; ++i) {
        oldArchive("2021010" + std::to_string(i + 1) + "-000000-B", 400 - i * 10);
    }
    test::writeBytes(folder_ / "notes.zip", {1});
    test::writeBytes(folder_ / "Rumblefield-diagnostics-upper.ZIP", {1});
    auto e = exporter(5);
    const auto first = exportNow(*e, report());
    const auto second = exportNow(*e, report());
    ASSERT_FALSE(first.error);
    ASSERT_FALSE(second.error);
    // Both reports share one generatedAt, so the two names differ only in their UUID part.
    EXPECT_NE(first.archive, second.archive) << "same second, different UUID";
    const auto left = names();
    ASSERT_EQ(left.size(), 5u);
    EXPECT_FALSE(fs::exists(oldest));
    EXPECT_EQ(left[3], fileName(first.archive));
    EXPECT_EQ(left[4], fileName(second.archive));
    EXPECT_TRUE(fs::exists(folder_ / "notes.zip")) << "not an archive";
    EXPECT_TRUE(fs::exists(folder_ / "Rumblefield-diagnostics-upper.ZIP"));
}

// A limit of 0 is raised to 1, so both old archives go and only the new one stays.
TEST_F(DiagnosticsExporterTest, LimitBelowOneKeepsOnlyTheNewArchive) {
    fs::create_directories(folder_);
    oldArchive("20200101-000000-A", 100);
    oldArchive("20200101-000000-B", 90);
    auto e = exporter(0);
    EXPECT_EQ(e->maxArchives(), 1);
    const auto outcome = exportNow(*e, report());
    EXPECT_EQ(names(), std::vector<std::string>{fileName(outcome.archive)});
}

// With a limit of 2, the three archives exceed the limit by one. The oldest one that is not the
// kept file (B) is removed, even though the kept one, A, sorts oldest.
TEST_F(DiagnosticsExporterTest, PruningSparesTheKeptArchiveWhereverItSorts) {
    fs::create_directories(folder_);
    const auto first = oldArchive("20200101-000000-A", 30);
    const auto second = oldArchive("20200101-000000-B", 20);
    const auto third = oldArchive("20200101-000000-C", 10);
    exporter(2)->pruneArchives(first);
    EXPECT_TRUE(fs::exists(first)) << "kept, though the oldest";
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::exists(third));
}

// Undated entries come first, then entries from oldest to newest. The two entries dated 10 keep
// name order, a before b.
TEST(DiagnosticsExporterOrder, OldestFirstUndatedFirstEqualDatesByName) {
    const auto t = [](int s) { return std::optional(Clock::from_time_t(s)); };
    const auto order = DiagnosticsExporter::oldestFirst(
        {{"c", t(20)}, {"b", t(10)}, {"a", t(10)}, {"z", std::nullopt}, {"d", t(5)}});
    EXPECT_EQ(order, (std::vector<std::string>{"z", "d", "a", "b", "c"}));
}

// Only the exact prefix with a lowercase .zip ending counts. Dot-led names and .partial files,
// which look like temporary files, do not.
TEST(DiagnosticsExporterOrder, WhatCountsAsAnArchive) {
    const struct {
        const char* name;
        bool archive;
    } cases[] = {
        {"Rumblefield-diagnostics-20261213-134524-ABC.zip", true},
        {"notes.zip", false},
        {"Rumblefield-diagnostics-20261213-134524-ABC.ZIP", false},
        {"Rumblefield-diagnostics-20261213-134524-ABC.zip.partial", false},
        {".Rumblefield-diagnostics-x.zip", false},
        {".0F1E2D3C-0000-4000-8000-000000000000.partial", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiagnosticsExporter::isArchiveName(c.name), c.archive) << c.name;
    }
}

// While the first export is pending, a second export throws at once and never calls its
// completion, and deleteAllArchives throws busy. Neither call is queued.
TEST_F(DiagnosticsExporterTest, SecondExportOrDeleteWhileBusyIsRefusedNotQueued) {
    auto e = exporter();
    Outcome first;
    e->exportArchive(report(), [&](fs::path archive, std::exception_ptr error) {
        first = {archive, error, true};
    });
    EXPECT_TRUE(e->isBusy());
    EXPECT_THROW(e->exportArchive(report(), [](fs::path, std::exception_ptr) { FAIL(); }),
                 DiagnosticsError);
    try {
        e->deleteAllArchives();
        FAIL();
    } catch (const DiagnosticsError& error) {
        EXPECT_EQ(error, DiagnosticsError::busy());
    }
    runner_.drain();
    ASSERT_TRUE(first.done);
    EXPECT_FALSE(first.error);
    EXPECT_FALSE(e->isBusy());
    EXPECT_EQ(names().size(), 1u);
}

// The log source's error reaches the caller as the same exception_ptr and writes no log line. The
// folder is never created, so the log is read before anything touches the folder.
TEST_F(DiagnosticsExporterTest, LogSourceErrorPassesThroughUnchangedAndUnlogged) {
    logSource_->error = std::make_exception_ptr(DiagnosticsError::logStoreUnavailable());
    LogCapture capture;
    auto e = exporter();
    const auto outcome = exportNow(*e, report());
    ASSERT_TRUE(outcome.error);
    EXPECT_THROW(std::rethrow_exception(outcome.error), DiagnosticsError);
    EXPECT_EQ(outcome.error, logSource_->error) << "the same error";
    EXPECT_FALSE(e->isBusy());
    EXPECT_TRUE(capture.messages("diagnostics").empty());
    EXPECT_FALSE(fs::exists(folder_));
}

// A plain file sits where the folder should be, so creating the folder fails. That failure becomes
// archiveWriteFailed and is logged with its system_error. Once the file is removed, the next
// export succeeds, which shows the busy flag was cleared on failure.
TEST_F(DiagnosticsExporterTest, UnwritableFolderFailsTheExportAndTheNextOneRuns) {
    fs::create_directories(folder_.parent_path());
    test::writeBytes(folder_, {1});  // a file where the folder should be
    LogCapture capture;
    auto e = exporter();
    const auto failed = exportNow(*e, report());
    ASSERT_TRUE(failed.error);
    try {
        std::rethrow_exception(failed.error);
    } catch (const DiagnosticsError& error) {
        EXPECT_EQ(error, DiagnosticsError::archiveWriteFailed());
    }
    EXPECT_FALSE(e->isBusy());
    const auto lines = capture.messages("diagnostics");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "Diagnostics archive write failed: std::system_error (NSPOSIXErrorDomain 20)");

    fs::remove(folder_);
    EXPECT_FALSE(exportNow(*e, report()).error);
}

// The export runs in a child process as the folder's owner. As root it first becomes another
// user, since root writes into any folder whatever its mode says.
TEST_F(DiagnosticsExporterTest, AnExistingFolderIsNarrowedNeverWidened) {
    struct Case {
        unsigned mode;
        unsigned modeAfter;
        bool written;
    };
    const Case cases[] = {
        {0755, 0700, true},  {0750, 0700, true}, {0700, 0700, true},
        {0500, 0500, false},  // made read-only by its owner: stays so, and the export fails
        {0555, 0500, false},
    };
    constexpr uid_t otherUser = 65534;
    const bool asRoot = ::geteuid() == 0;
    fs::create_directories(folder_);
    ::chmod(temporary_.path().c_str(), 0755);
    ::chmod(folder_.parent_path().c_str(), 0755);
    if (asRoot) {
        ASSERT_EQ(::chown(folder_.c_str(), otherUser, otherUser), 0);
    }
    // The folder is emptied before each case, because the previous case may have written an
    // archive there.
    for (const auto& c : cases) {
        for (const auto& entry : fs::directory_iterator(folder_)) {
            fs::remove(entry.path());
        }
        ::chmod(folder_.c_str(), c.mode);
        // Forking keeps the change of user and the writes isolated from the test process, and the
        // parent reads the result from the exit status.
        const pid_t child = ::fork();
        if (child == 0) {
            if (asRoot && (::setgid(otherUser) != 0 || ::setuid(otherUser) != 0)) {
                std::_Exit(2);
            }
            int outcome = 3;
            auto e = exporter();
            e->exportArchive(report(), [&outcome](fs::path, std::exception_ptr error) {
                try {
                    if (error) {
                        std::rethrow_exception(error);
                    }
                    outcome = 0;
                } catch (const DiagnosticsError& failure) {
                    outcome = failure == DiagnosticsError::archiveWriteFailed() ? 1 : 4;
                } catch (...) {
                    outcome = 5;
                }
            });
            runner_.drain();
            // _Exit skips destructors and exit handlers, so nothing of the fixture is torn down
            // inside the child.
            std::_Exit(outcome);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.written ? 0 : 1) << std::oct << c.mode;
        EXPECT_EQ(test::permissions(folder_), c.modeAfter) << std::oct << c.mode;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()),
                  c.written ? 1 : 0)
            << std::oct << c.mode << ": nothing is left behind by a failed write";
    }
}

// Pruning with a limit of 1 tries the oldest first, which is the directory with mtime 100. Its
// failure stops pruning, so the 300 s and 200 s archives both survive. The three log lines show
// that pruning runs and logs before the "written" line.
TEST_F(DiagnosticsExporterTest, DeletionFailureStopsPruningButTheExportSucceeds) {
    fs::create_directories(folder_);
    // A folder with an archive's name cannot be unlinked: the oldest "archive" stays put.
    const auto stuck = folder_ / "Rumblefield-diagnostics-20000101-000000-A.zip";
    fs::create_directories(stuck / "inside");
    timespec times[2] = {{100, 0}, {100, 0}};
    ::utimensat(AT_FDCWD, stuck.c_str(), times, 0);
    const auto next = oldArchive("20200101-000000-B", 300);
    oldArchive("20200101-000000-C", 200);
    LogCapture capture;
    const auto outcome = exportNow(*exporter(1), report());
    ASSERT_FALSE(outcome.error);
    EXPECT_TRUE(fs::exists(outcome.archive));
    EXPECT_TRUE(fs::exists(next)) << "pruning stopped at the first failure";
    const auto lines = capture.messages("diagnostics");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("Diagnostics archive deletion failed: std::system_error ("))
        << lines[0];
    EXPECT_EQ(lines[1], "Diagnostics archive pruning failed: DiagnosticsError.archiveDeleteFailed");
    EXPECT_TRUE(lines[2].starts_with("Diagnostics archive written: "));
}

// With no folder yet, deleteAllArchives lists nothing and still logs "deleted", hence two such
// lines in all. notes.zip survives because it is not an archive.
TEST_F(DiagnosticsExporterTest, DeleteAllRemovesOnlyArchives) {
    auto e = exporter();
    LogCapture capture;
    e->deleteAllArchives();  // no folder yet: lists as empty
    exportNow(*e, report());
    exportNow(*e, report());
    test::writeBytes(folder_ / "notes.zip", {1});
    e->deleteAllArchives();
    EXPECT_TRUE(names().empty());
    EXPECT_TRUE(fs::exists(folder_ / "notes.zip"));
    EXPECT_FALSE(e->isBusy());
    const auto lines = capture.messages("diagnostics");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Diagnostics archives deleted"), 2);
}

// Listing through a file in the folder's place fails as archiveReadFailed and is logged once.
TEST_F(DiagnosticsExporterTest, UnlistableFolderIsAReadFailure) {
    fs::create_directories(folder_.parent_path());
    test::writeBytes(folder_, {1});
    LogCapture capture;
    auto e = exporter();
    try {
        e->deleteAllArchives();
        FAIL();
    } catch (const DiagnosticsError& error) {
        EXPECT_EQ(error, DiagnosticsError::archiveReadFailed());
    }
    EXPECT_FALSE(e->isBusy());
    EXPECT_EQ(capture.messages("diagnostics"),
              std::vector<std::string>{
                  "Diagnostics archive listing failed: std::system_error (NSPOSIXErrorDomain 20)"});
}

// Real worker threads and a main queue that this thread drains, as the app's main loop does.
TEST_F(DiagnosticsExporterTest, ExportOnWorkerThreadsWithResultsOnTheMainQueue) {
    PostedJobs main;
    WorkerTaskRunner workers(main.poster());
    Logger logger("test.exporter.workers", "app");
    logger.info("from the ring");
    DiagnosticsExporter e(folder_, std::make_shared<OSLogSource>("test.exporter.workers", 10), 5,
                          workers);
    const Outcome outcome = exportOnWorkers(e, main);
    ASSERT_FALSE(outcome.error);
    EXPECT_TRUE(test::run({"unzip", "-p", outcome.archive.string(), "log.txt"})
                    .output.ends_with("[info] app: from the ring"));
}

// The log reader's and the archive builder's jobs may be refused (the runner's queue is full):
// the caller always hears back with the error a failed export gives, the exporter is free
// again, and nothing is written. A job that throws is the next test's.
TEST_F(DiagnosticsExporterTest, RefusedOrFailedWorkEndsTheExportWithItsError) {
    struct Row {
        const char* why;
        std::size_t takes;  // background jobs the runner takes before it refuses
        DiagnosticsError::Case error;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"the log reader's job is refused", 0, DiagnosticsError::Case::logStoreUnavailable, {}},
        {"the archive builder's job is refused",
         1,
         DiagnosticsError::Case::archiveWriteFailed,
         {"Diagnostics archive write failed: BackgroundWorkRefused"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        LogCapture capture;
        auto source = std::make_shared<OSLogSource>("test.exporter.refused", 10);
        DiagnosticsExporter e(folder_, source, 5, runner_);
        runner_.takes = row.takes;
        const auto outcome = exportNow(e, report());
        ASSERT_TRUE(outcome.error);
        try {
            std::rethrow_exception(outcome.error);
        } catch (const DiagnosticsError& error) {
            EXPECT_EQ(error.errorCase(), row.error);
        }
        EXPECT_FALSE(e.isBusy());
        EXPECT_FALSE(fs::exists(folder_)) << "nothing is written";
        EXPECT_EQ(capture.messages("diagnostics"), row.lines);

        runner_.takes = std::numeric_limits<std::size_t>::max();
        EXPECT_FALSE(exportNow(e, report()).error) << "the next export runs";
        fs::remove_all(folder_);
    }
}

// On real worker threads: a job that throws reaches its caller as an error on the main thread,
// and one refused by a full pool does too.
TEST_F(DiagnosticsExporterTest, AThrowingJobOrAFullPoolComesBackOnTheMainThread) {
    PostedJobs main;
    // One worker and room for one job to wait.
    WorkerTaskRunner workers(main.poster(), 1, 1);

    logSource_->error = std::make_exception_ptr(std::bad_alloc());
    DiagnosticsExporter throwing(folder_, logSource_, 5, workers);
    const Outcome thrown = exportOnWorkers(throwing, main);
    EXPECT_THROW(std::rethrow_exception(thrown.error), std::bad_alloc);
    EXPECT_FALSE(throwing.isBusy());

    LogCapture capture;
    DiagnosticsExporter full(folder_, std::make_shared<OSLogSource>("test.exporter.full", 10), 5,
                             workers);
    // The worker busy and one job waiting: the pool is full.
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Waiting on `started` makes sure the first job occupies the worker before the second one
    // takes the only waiting slot.
    ASSERT_TRUE(workers.runInBackground([&started, released] {
        started.set_value();
        released.wait();
    }));
    started.get_future().wait();
    ASSERT_TRUE(workers.runInBackground([released] { released.wait(); }));
    const Outcome refused = exportOnWorkers(full, main);
    // Release happens only after the refused export has reported back, so the blocked jobs cannot
    // make room for it.
    release.set_value();
    EXPECT_THROW(std::rethrow_exception(refused.error), DiagnosticsError);
    EXPECT_FALSE(full.isBusy());
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_EQ(capture.messages("diagnostics"),
              std::vector<std::string>{"Background job refused: 1 jobs already wait"});
}

// An absolute XDG_CACHE_HOME is used as the base. A relative one is ignored in favour of
// HOME/.cache. The variable's earlier value is restored at the end.
TEST(DiagnosticsExporterFolder, DefaultFolderIsInTheUsersCache) {
    const char* saved = std::getenv("XDG_CACHE_HOME");
    ::setenv("XDG_CACHE_HOME", "/tmp/rf-cache-test", 1);
    EXPECT_EQ(DiagnosticsExporter::defaultDirectory(),
              "/tmp/rf-cache-test/rumblefield/Diagnostics");
    ::setenv("XDG_CACHE_HOME", "relative/ignored", 1);
    const char* home = std::getenv("HOME");
    EXPECT_EQ(DiagnosticsExporter::defaultDirectory(),
              fs::path(home) / ".cache/rumblefield/Diagnostics");
    if (saved) {
        ::setenv("XDG_CACHE_HOME", saved, 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
}

}  // namespace
}  // namespace rf
