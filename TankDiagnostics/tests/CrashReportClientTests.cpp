/*
 * Tests the crash-reporting pieces: parsing the endpoint, turning a crash record into an event,
 * how the outbox client queues and delivers events, the records left by crashing processes,
 * delivery over HTTPS through the CrashReporter facade, and the detection of killed runs and
 * hangs. RecordingTransport stands in for the network. It keeps every body it is asked to send and
 * answers with a preset outcome, which is failed by default so that captured events stay in the
 * outbox where the test can read them. CrashReportClientTest gives each test a temporary folder, a
 * client state directory inside it and a test certificate authority. Only the tests that need a
 * trusted service copy that authority's CA file to ca.pem. The crash tests fork a child that
 * starts a client, sets a tag and a breadcrumb and then crashes; the parent then reads the single
 * record the child left under runs.
 */
#include "TankDiagnostics/CrashReporting/OutboxCrashReportClient.hpp"

#include <csignal>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>

#include "TankDiagnostics/CrashReporting/CrashEndpoint.hpp"
#include "TankDiagnostics/CrashReporting/CrashEvent.hpp"
#include "TankDiagnostics/CrashReporting/CrashReporter.hpp"
#include "TestSupport.hpp"
#include "tests/support/TestHttpsService.hpp"

namespace rf {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The key is 32 lower-case hex digits, which is the only key form the endpoint test accepts. The
// HTTPS test also expects it back as the X-Crash-Report-Key header.
constexpr const char* key = "0123456789abcdef0123456789abcdef";

std::string dsnFor(int port) {
    return std::string("https://") + key + "@127.0.0.1:" + std::to_string(port) + "/42";
}

// The release "…@1.0+9" set here is what the HTTPS test expects to find in the event built from
// the crashed child's record.
CrashReportOptions optionsFor(std::string dsn) {
    CrashReportOptions options;
    options.dsn = std::move(dsn);
    options.environment = "production";
    options.releaseName = "com.vellard.Rumblefield@1.0+9";
    options.dist = "9";
    return options;
}

// Remembers what it was asked to send and answers as told.
struct RecordingTransport final : EventTransport {
    // Ignores the endpoint and the cancel flag. The mutex guards bodies because the tests take the
    // same lock before they read it.
    Outcome send(const CrashEndpoint&, const std::string& body, const std::atomic<bool>&) override {
        std::lock_guard lock(mutex);
        bodies.push_back(body);
        return outcome;
    }
    std::mutex mutex;
    std::vector<std::string> bodies;
    // Failed by default, so that events stay pending unless a test asks for another outcome.
    Outcome outcome = Outcome::failed;
};

Json readEvent(const fs::path& file) { return Json::parse(test::readText(file)); }

// Accepts only https with a 32-digit lower-case hex key and a numeric project. The events URL
// keeps the host and port and puts the project between /api/ and /events.
TEST(CrashEndpoint, OnlyAnHttpsEndpointOfTheExpectedForm) {
    const auto parsed =
        CrashEndpoint::parse(std::string("https://") + key + "@crash.example:8443/42");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->eventsURL(), "https://crash.example:8443/api/42/events");
    EXPECT_EQ(parsed->publicKey, key);
    // Also refused: an empty project, a short key, a query string, a second @, an empty host and
    // the empty string.
    const std::string bad[] = {
        std::string("http://") + key + "@crash.example/42",    // not https
        std::string("https://") + key + "@crash.example/abc",  // project not a number
        std::string("https://") + key + "@crash.example/",
        "https://0123456789ABCDEF0123456789abcdef@crash.example/42",  // upper-case key
        "https://0123456789abcdef0123456789abcdeg@crash.example/42",  // a letter after f
        "https://0123@crash.example/42",
        std::string("https://") + key + "@crash.example/42?x=1",
        std::string("https://") + key + "@user@crash.example/42",
        std::string("https://") + key + "@/42",
        "",
    };
    for (const auto& dsn : bad) {
        EXPECT_FALSE(CrashEndpoint::parse(dsn)) << dsn;
    }
}

TEST(CrashEvent, RecordsCutShortStillTellWhatTheyGotTo) {
    const std::string scope = R"({"release":"r@1+2","tags":{"device":"d"},"breadcrumbs":[]})";
    // The record is line based: the header, signal, code, address, one frame line, one module line
    // with start, end and name, then a scope line giving the byte length of the JSON that follows,
    // and finally end.
    const std::string full =
        "RFCRASH 1\nsignal 11\ncode 1\naddress 0x10\nframe 0x4011aa\n"
        "module 0x400000 0x401fff game\nscope " +
        std::to_string(scope.size()) + "\n" + scope + "\nend\n";
    const auto when = std::chrono::system_clock::from_time_t(1797169524);
    const auto event = CrashEvent::fromCrashRecord(full, when);
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["timestamp"], "2026-12-13T13:45:24Z");
    EXPECT_EQ((*event)["release"], "r@1+2");
    EXPECT_EQ((*event)["crash"]["address"], "0x10");
    EXPECT_EQ((*event)["crash"]["modules"][0],
              (Json{{"start", "0x400000"}, {"end", "0x401fff"}, {"name", "game"}}));

    // Cuts the text 20 characters after "scope", so the length line is read but the JSON is short.
    // The signal and frames survive, but the release falls back to empty.
    const auto cut = CrashEvent::fromCrashRecord(full.substr(0, full.find("scope") + 20), when);
    ASSERT_TRUE(cut) << "the scope was cut off: the crash itself is still known";
    EXPECT_EQ((*cut)["crash"]["signalName"], "SIGSEGV");
    EXPECT_EQ((*cut)["crash"]["frames"], Json::array({"0x4011aa"}));
    EXPECT_EQ((*cut)["release"], "");

    // Without a signal line, or without the header, there is no event at all.
    EXPECT_FALSE(CrashEvent::fromCrashRecord("RFCRASH 1\n", when)) << "no signal yet";
    EXPECT_FALSE(CrashEvent::fromCrashRecord("garbage", when));
}

// Delivered and rejected events both leave the outbox. Only a failed send keeps the event for
// another try.
TEST(CrashEvent, SendingOutcomesDecideWhatStaysQueued) {
    const struct {
        EventTransport::Outcome outcome;
        std::size_t pending;
    } cases[] = {{EventTransport::Outcome::delivered, 0},
                 {EventTransport::Outcome::rejected, 0},
                 {EventTransport::Outcome::failed, 1}};
    for (const auto& c : cases) {
        test::TemporaryDirectory folder;
        OutboxCrashReportClient::Settings s;
        s.directory = folder.path();
        // With no watchdog thread, nothing posts probes during these cases.
        s.runWatchdogThread = false;
        auto transport = std::make_shared<RecordingTransport>();
        transport->outcome = c.outcome;
        s.transport = transport;
        OutboxCrashReportClient client(s);
        client.start(optionsFor(dsnFor(9)));
        client.captureMessage("one", nullptr);
        client.flush(20);
        EXPECT_EQ(client.pendingEvents().size(), c.pending) << static_cast<int>(c.outcome);
        std::lock_guard lock(transport->mutex);
        // Each outcome must have reached the transport at least once, whatever happened to the
        // event afterwards.
        EXPECT_FALSE(transport->bodies.empty()) << "a failed event may be tried again by the flush";
    }
}

class CrashReportClientTest : public ::testing::Test {
protected:
    // caBundlePath points at ca.pem, which exists only after a test copies the authority's CA file
    // there.
    OutboxCrashReportClient::Settings settings() {
        OutboxCrashReportClient::Settings s;
        s.directory = folder_;
        s.caBundlePath = (temporary_.path() / "ca.pem").string();
        s.runWatchdogThread = false;
        return s;
    }

    // Runs `crash` in a child that has started a client; returns how the child ended.
    int crashInChild(const std::function<void()>& crash) {
        // The child builds its own client after fork. If crash returns, _exit(0) ends the child
        // without running exit handlers, and the parent then sees a normal exit instead of a
        // signal.
        const pid_t child = ::fork();
        if (child == 0) {
            auto s = settings();
            s.transport = std::make_shared<RecordingTransport>();
            auto client = std::make_unique<OutboxCrashReportClient>(s);
            client->start(optionsFor(dsnFor(9)));
            client->setTag("device", "0123456789abcdef");
            client->addBreadcrumb(
                {CrashReportLevel::info, "match", "about to crash", {{"n", "1"}}});
            crash();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    }

    // Lists whatever is in runs; directory_iterator throws if the folder does not exist.
    std::vector<fs::path> records() {
        std::vector<fs::path> files;
        for (const auto& item : fs::directory_iterator(folder_ / "runs")) {
            files.push_back(item.path());
        }
        return files;
    }

    test::TemporaryDirectory temporary_;
    // This member is declared after temporary_, so it is initialised after it and can use its
    // path.
    fs::path folder_ = temporary_.path() / "state" / "CrashReports";
    test::TestAuthority authority_{"Rumblefield Test CA"};
};

// std::terminate while an exception is being handled, as an escaping exception does.
[[noreturn]] void terminateWithAnException() {
    try {
        throw std::runtime_error("uncaught");
    } catch (...) {
        // std::terminate is called while the exception is still being handled, so the record can
        // name its type in the exception line.
        std::terminate();
    }
}

TEST_F(CrashReportClientTest, CrashingChildLeavesARecordAndDiesOfItsSignal) {
    const struct {
        const char* why;
        std::function<void()> crash;
        int signal;
        const char* detail;
    } cases[] = {
        {"invalid write",
         [] {
             // The address is read back from a volatile, so the compiler cannot see that it
             // points at nothing and the write is made as written.
             volatile std::uintptr_t address = 16;
             *reinterpret_cast<volatile int*>(address) = 1;
         },
         SIGSEGV, "address 0x10\n"},
        {"abort", [] { std::abort(); }, SIGABRT, "signal 6\n"},
#if defined(__x86_64__)
        {"trap instruction", [] { __builtin_trap(); }, SIGILL, "signal 4\n"},
#endif
        {"uncaught exception", [] { terminateWithAnException(); }, SIGABRT,
         "exception St13runtime_error\n"},
    };
    for (const auto& c : cases) {
        // Starting each case from an empty folder is what lets the test expect exactly one record.
        fs::remove_all(folder_);
        const int status = crashInChild(c.crash);
        // The child must die of the signal itself; the client must not swallow it or turn it into
        // an exit.
        ASSERT_TRUE(WIFSIGNALED(status)) << c.why << " status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.why;
        const auto files = records();
        ASSERT_EQ(files.size(), 1u) << c.why;
        // The record holds tags and breadcrumbs, so its file is expected to be readable by the
        // owner only.
        EXPECT_EQ(test::permissions(files[0]), 0600u);
        const auto record = test::readText(files[0]);
        EXPECT_TRUE(record.starts_with("RFCRASH 1\nsignal ")) << record;
        EXPECT_NE(record.find(c.detail), std::string::npos) << c.why << "\n" << record;
        EXPECT_NE(record.find("\nframe 0x"), std::string::npos) << c.why;
        EXPECT_NE(record.find("about to crash"), std::string::npos) << "breadcrumbs travel along";
        EXPECT_NE(record.find("\"device\":\"0123456789abcdef\""), std::string::npos);
        // A final end line shows that the record was written to completion before the process
        // died.
        EXPECT_TRUE(record.ends_with("\nend\n")) << record;
    }
}

// Symbolication needs every loaded file with the addresses it was loaded at.
TEST_F(CrashReportClientTest, TheRecordListsTheLoadedModulesWithTheirLoadAddresses) {
    const int status = crashInChild([] { ::raise(SIGSEGV); });
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto files = records();
    ASSERT_EQ(files.size(), 1u);
    const auto event =
        CrashEvent::fromCrashRecord(test::readText(files[0]), std::chrono::system_clock::now());
    ASSERT_TRUE(event);
    const Json& modules = (*event)["crash"]["modules"];
    // The module whose load range holds `address`, by its file name.
    const auto moduleAt = [&](const void* address) {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        for (const auto& module : modules) {
            const auto start = std::stoull(module["start"].get<std::string>(), nullptr, 16);
            const auto end = std::stoull(module["end"].get<std::string>(), nullptr, 16);
            if (start <= at && at < end) return module["name"].get<std::string>();
        }
        return std::string("none");
    };
    // The loader's own answer for this program's code and for the C library's.
    for (const void* code : {reinterpret_cast<const void*>(&terminateWithAnException),
                             reinterpret_cast<const void*>(&::getpid)}) {
        // One address lies in this test program and one in the C library's getpid. dladdr names
        // the file holding each one, and the record must list that file's name part.
        Dl_info info{};
        ASSERT_NE(::dladdr(code, &info), 0);
        EXPECT_EQ(moduleAt(code), fs::path(info.dli_fname).filename().string());
    }
}

TEST_F(CrashReportClientTest, NextStartReportsTheCrashAndDeliversItOverHttps) {
    const int status = crashInChild([] { ::raise(SIGSEGV); });
    ASSERT_TRUE(WIFSIGNALED(status));

    // Trusting the test authority lets this client's HTTPS connection to the test service succeed.
    fs::copy_file(authority_.caFile(), temporary_.path() / "ca.pem");
    test::TestService service(test::TestService::Scheme::https, &authority_);
    // The next start, through the facade as the app makes it.
    InMemoryUserDefaults defaults;
    // Clears any state left in the facade so that start runs from scratch. It is called again
    // below to end this run.
    CrashReporter::resetForTesting();
    CrashReporter::Platform platform;
    // Jobs for the main thread are dropped; the watchdog does not matter to this test.
    platform.postToMain = [](std::function<void()>) {};
    platform.clientSettings = settings();
    CrashReporter::start(
        CrashReporterConfiguration(dsnFor(service.port()),
                                   CrashReporterConfiguration::Environment::production, AppBundle{},
                                   "feedfacefeedface", false, defaults),
        platform);
    // The child's crash record, still under runs, is what marks the last run as crashed.
    EXPECT_TRUE(CrashReporter::lastRunCrashed());
    CrashReporter::flush(20);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/42/events");
    EXPECT_EQ(requests[0].header("X-Crash-Report-Key"), key);
    const auto event = Json::parse(requests[0].body);
    EXPECT_EQ(event["kind"], "crash");
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["crash"]["signal"], SIGSEGV);
    EXPECT_EQ(event["crash"]["signalName"], "SIGSEGV");
    EXPECT_FALSE(event["crash"]["frames"].empty());
    // The event keeps the crashed child's release. This start's empty AppBundle would give app@0+0
    // instead.
    EXPECT_EQ(event["release"], "com.vellard.Rumblefield@1.0+9") << "the crashed run's release";
    EXPECT_EQ(event["tags"]["device"], "0123456789abcdef");
    ASSERT_EQ(event["breadcrumbs"].size(), 1u);
    EXPECT_EQ(event["breadcrumbs"][0]["message"], "about to crash");
    for (const auto& module : event["crash"]["modules"]) {
        EXPECT_EQ(module["name"].get<std::string>().find('/'), std::string::npos)
            << "file names only, no folders";
    }
    EXPECT_TRUE(fs::is_empty(folder_ / "outbox")) << "delivered events leave the outbox";
    // The crashed child's record has been consumed, and the one left belongs to this live run.
    EXPECT_EQ(records().size(), 1u) << "only this run's own record";

    CrashReporter::resetForTesting();
    // A clean reset removes this run's record, so a new client finds nothing to report.
    EXPECT_TRUE(records().empty()) << "a clean end leaves no record";
    OutboxCrashReportClient again(settings());
    again.start(optionsFor(dsnFor(service.port())));
    EXPECT_FALSE(again.lastRunCrashed());
}

// The service's certificate comes from another authority, so the client's verification against
// ca.pem must fail before any request arrives.
TEST_F(CrashReportClientTest, ServiceWithAnotherAuthoritysCertificateGetsNothing) {
    fs::copy_file(authority_.caFile(), temporary_.path() / "ca.pem");
    test::TestAuthority stranger("Someone Else's CA");
    test::TestService service(test::TestService::Scheme::https, &stranger);
    OutboxCrashReportClient client(settings());
    client.start(optionsFor(dsnFor(service.port())));
    client.captureMessage("hello", nullptr);
    client.flush(20);
    EXPECT_TRUE(service.requests().empty());
    ASSERT_EQ(client.pendingEvents().size(), 1u) << "kept for a later try";
    EXPECT_EQ(readEvent(client.pendingEvents()[0])["message"], "hello");
}

TEST_F(CrashReportClientTest, EventsWaitInAPrivateOutboxWithTheirScope) {
    auto s = settings();
    auto transport = std::make_shared<RecordingTransport>();
    s.transport = transport;
    OutboxCrashReportClient client(s);
    client.start(optionsFor(dsnFor(9)));
    client.setTag("device", "feedfacefeedface");
    client.setEnvironment("testflight");
    client.addBreadcrumb({CrashReportLevel::info, "app", "launched", {}});
    client.captureError(
        {"rf::DiagnosticsError", 0, {{localizedDescriptionKey, "DiagnosticsError.busy"}}},
        [](CrashReportEventScope& scope) { scope.extras["operation"] = "export"; });
    client.captureMessage(
        "note", [](CrashReportEventScope& scope) { scope.level = CrashReportLevel::warning; });
    client.flush(20);
    // The state folder and the outbox are owner-only (0700), and each pending event file is 0600.
    EXPECT_EQ(test::permissions(folder_), 0700u);
    EXPECT_EQ(test::permissions(folder_ / "outbox"), 0700u);
    const auto pending = client.pendingEvents();
    ASSERT_EQ(pending.size(), 2u) << "the transport failed, so both wait";
    EXPECT_EQ(test::permissions(pending[0]), 0600u);
    // Pending events come back in capture order: the error event first, then the message.
    const auto error = readEvent(pending[0]);
    EXPECT_EQ(error["kind"], "error");
    EXPECT_EQ(error["level"], "error");
    // The description comes from the value stored under localizedDescriptionKey.
    EXPECT_EQ(error["error"], (Json{{"domain", "rf::DiagnosticsError"},
                                    {"code", 0},
                                    {"description", "DiagnosticsError.busy"}}));
    EXPECT_EQ(error["extra"]["operation"], "export");
    EXPECT_EQ(error["environment"], "testflight");
    EXPECT_EQ(error["tags"]["device"], "feedfacefeedface");
    EXPECT_EQ(error["breadcrumbs"][0]["category"], "app");
    // No user field is expected, since no user is set.
    EXPECT_FALSE(error.contains("user"));
    const auto message = readEvent(pending[1]);
    EXPECT_EQ(message["level"], "warning");
    EXPECT_EQ(message["message"], "note");
    std::lock_guard lock(transport->mutex);
    EXPECT_FALSE(transport->bodies.empty());
}

// An unlocked record left under runs is a run that ended without a clean stop or a crash record.
// It becomes one abnormalExit event and is deleted.
TEST_F(CrashReportClientTest, KilledRunIsReportedAsAnAbnormalExitNotAsACrash) {
    fs::create_directories(folder_ / "runs");
    test::writeBytes(folder_ / "runs" / "killed.record", {});
    // A record still locked belongs to a running instance and is left alone.
    test::writeBytes(folder_ / "runs" / "running.record", {});
    // The lock is held through a separate open file until close, so the client must see
    // running.record as taken.
    const int held = ::open((folder_ / "runs" / "running.record").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    auto s = settings();
    s.transport = std::make_shared<RecordingTransport>();
    OutboxCrashReportClient client(s);
    client.start(optionsFor(dsnFor(9)));
    EXPECT_FALSE(client.lastRunCrashed());
    ASSERT_EQ(client.pendingEvents().size(), 1u);
    EXPECT_EQ(readEvent(client.pendingEvents()[0])["kind"], "abnormalExit");
    EXPECT_FALSE(fs::exists(folder_ / "runs" / "killed.record"));
    EXPECT_TRUE(fs::exists(folder_ / "runs" / "running.record"));
    ::close(held);
}

// Polls are driven with made-up times. The first poll posts a probe; at 2000 ms no event is
// expected yet, and at 2100 ms the unanswered probe becomes a hang. Later polls add no second
// event for the same stall.
TEST_F(CrashReportClientTest, StalledMainThreadIsOneHangEvent) {
    std::deque<std::function<void()>> mainQueue;
    auto s = settings();
    s.transport = std::make_shared<RecordingTransport>();
    s.postToMain = [&](std::function<void()> job) { mainQueue.push_back(std::move(job)); };
    OutboxCrashReportClient client(s);
    client.start(optionsFor(dsnFor(9)));
    const auto t0 = HangWatchdog::Clock::time_point{} + std::chrono::hours(1);
    using std::chrono::milliseconds;
    client.pollHangWatchdog(t0);
    ASSERT_EQ(mainQueue.size(), 1u) << "a probe went to the main thread";
    client.pollHangWatchdog(t0 + milliseconds(2000));
    EXPECT_TRUE(client.pendingEvents().empty()) << "2 s is not yet a hang";
    client.pollHangWatchdog(t0 + milliseconds(2100));
    client.pollHangWatchdog(t0 + milliseconds(5000));
    ASSERT_EQ(client.pendingEvents().size(), 1u) << "one hang, reported once";
    const auto event = readEvent(client.pendingEvents()[0]);
    EXPECT_EQ(event["kind"], "appHang");
    EXPECT_EQ(event["message"], "App hanging for at least 2000 ms");

    // Running the queued probe stands for the main thread answering it.
    mainQueue.front()();  // the main thread comes back
    mainQueue.pop_front();
    // The answered probe lets this poll post a new one, and answering that one before the 9000 ms
    // poll means no second hang.
    client.pollHangWatchdog(t0 + milliseconds(5100));
    EXPECT_EQ(mainQueue.size(), 1u) << "a fresh probe";
    mainQueue.front()();
    client.pollHangWatchdog(t0 + milliseconds(9000));
    EXPECT_EQ(client.pendingEvents().size(), 1u) << "an answered probe is no hang";
}

// The app stops the watchdog before its main queue goes, while the client lives on to record
// crashes until the process ends: no probe may reach the queue after the stop.
TEST_F(CrashReportClientTest, AStoppedWatchdogNeverPostsToTheMainQueueAgain) {
    struct Queue {
        std::mutex mutex;
        std::deque<std::function<void()>> jobs;
    };
    // The race with the watchdog thread depends on timing, so it is run 20 times. Even runs answer
    // two probes first, while odd runs stop at once.
    for (int run = 0; run < 20; ++run) {
        auto queue = std::make_unique<Queue>();
        std::atomic<bool> queueGone{false};
        std::atomic<int> postsAfterStop{0};
        auto s = settings();
        s.transport = std::make_shared<RecordingTransport>();
        s.runWatchdogThread = true;
        s.watchdogPollInterval = std::chrono::milliseconds(1);
        s.postToMain = [&](std::function<void()> job) {
            if (queueGone) ++postsAfterStop;
            std::lock_guard lock(queue->mutex);
            queue->jobs.push_back(std::move(job));
        };
        OutboxCrashReportClient client(s);
        client.start(optionsFor(dsnFor(9)));
        // The main thread answers a probe or two, then quits at once.
        for (int answered = 0; answered < 2 && run % 2 == 0;) {
            std::lock_guard lock(queue->mutex);
            for (; !queue->jobs.empty(); queue->jobs.pop_front(), ++answered) {
                queue->jobs.front()();
            }
        }
        // queueGone is set only after stopHangTracking returns, so any post counted later came
        // from a watchdog that was still posting after the stop.
        client.stopHangTracking();
        queueGone = true;
        queue.reset();
        // Five milliseconds covers about five 1 ms poll intervals, time enough for a watchdog
        // still running to post.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(postsAfterStop, 0) << "run " << run;
    }
}

// The http endpoint fails to parse, so the client never hands anything to the transport, even when
// flushed.
TEST_F(CrashReportClientTest, InvalidEndpointSendsNothing) {
    auto s = settings();
    auto transport = std::make_shared<RecordingTransport>();
    s.transport = transport;
    OutboxCrashReportClient client(s);
    client.start(optionsFor("http://insecure.example/42"));
    client.captureMessage("kept here", nullptr);
    client.flush(1);
    std::lock_guard lock(transport->mutex);
    EXPECT_TRUE(transport->bodies.empty());
}

}  // namespace
}  // namespace rf
