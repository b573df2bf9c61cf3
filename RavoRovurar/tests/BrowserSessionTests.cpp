// The browser hand-off: the session's outcomes over a scripted opener and hand-driven timers,
// xdg-open started with the address as one argument, the callback socket between two instances,
// and the desktop entry that registers the scheme.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include "RavoRovurar/Client/AppleWebSignIn.hpp"
#include "RavoRovurar/Core/BackendError.hpp"
#include "RavoRovurar/Platform/BrowserSession.hpp"
#include "RavoRovurar/Platform/CallbackHandoff.hpp"
#include "TestSupport.hpp"

namespace rf::test {
namespace {

// Records every address it is asked to open and keeps the latest failure callback, so a test can
// fire that callback later as the opener would from another thread. The return value, set through
// starts, decides whether the launch counts as begun.
class ScriptedOpener final : public BrowserOpener {
public:
    bool open(const std::string& url, std::function<void()> onFailed) override {
        opened.push_back(url);
        failLater = std::move(onFailed);
        return starts;
    }
    std::vector<std::string> opened;
    std::function<void()> failLater;
    bool starts = true;
};

// Keeps scheduled jobs in an ordered map under increasing ids, so a test can read the delay each
// job asked for and run the jobs by hand. Cancelling just erases the entry.
class ManualTimers final : public MainTimers {
public:
    std::uint64_t after(double seconds, std::function<void()> job) override {
        jobs[++last] = {seconds, std::move(job)};
        return last;
    }
    void cancel(std::uint64_t timer) override { jobs.erase(timer); }
    // Moves the map out before running anything, so a job that schedules or cancels a timer edits
    // the emptied map and not the one being walked; jobs added during the run wait for the next
    // call.
    void fireAll() {
        auto due = std::move(jobs);
        jobs.clear();
        for (auto& [id, job] : due) job.second();
    }
    std::map<std::uint64_t, std::pair<double, std::function<void()>>> jobs;
    std::uint64_t last = 0;
};

using Outcome = BackendResult<std::optional<std::string>>;

class BrowserSessionTest : public ::testing::Test {
protected:
    // The poster only queues jobs in posted, so whatever the session hands to the main thread runs
    // only when a test calls it.
    BrowserSession::Environment environment() {
        return {opener, router, timers,
                [this](std::function<void()> job) { posted.push_back(job); }};
    }
    // Dereferencing the parse result relies on the fixed authorization address being valid; every
    // outcome the session reports is appended in order.
    void open(BrowserSession& session) {
        session.open(*Url::parse(authorization), AppleWebSignIn::callbackScheme,
                     [this](Outcome outcome) { outcomes.push_back(std::move(outcome)); });
    }

    std::shared_ptr<ScriptedOpener> opener = std::make_shared<ScriptedOpener>();
    std::shared_ptr<SignInCallbackRouter> router = std::make_shared<SignInCallbackRouter>();
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::vector<std::function<void()>> posted;
    std::vector<Outcome> outcomes;
    // Only the address of this variable is passed to the session as the window; its value is never
    // read here.
    int window = 0;
    std::string authorization = "https://appleid.apple.com/auth/authorize?state=s&nonce=n";
    // Carries the scheme the session is opened with and the same state value as the authorization
    // address.
    std::string callback = "com.vellard.rumblefield.auth://callback?state=s&ticket=anything";
};

// Only after open is a sign-in pending, so the router hands over just a callback of the registered
// scheme. That delivery ends the session, reports the address as given and leaves no timer
// scheduled.
TEST_F(BrowserSessionTest, ReturnsTheCallbackAddressUnchanged) {
    BrowserSession session(&window, environment());
    EXPECT_FALSE(router->deliver(callback));  // nothing pending yet
    open(session);
    EXPECT_EQ(opener->opened, std::vector<std::string>{authorization});
    EXPECT_TRUE(session.isRunning());
    // The one scheduled job is the session's timeout, asked for at 600 seconds.
    EXPECT_EQ(timers->jobs.begin()->second.first, 600);
    EXPECT_FALSE(router->deliver("https://elsewhere/?x"));
    EXPECT_TRUE(router->deliver(callback));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].get(), callback);
    EXPECT_FALSE(session.isRunning());
    EXPECT_TRUE(timers->jobs.empty());
    EXPECT_FALSE(router->deliver(callback));  // only a pending sign-in takes one
}

// Given no window, the session reports an error at once and never calls the opener.
TEST_F(BrowserSessionTest, WithoutAWindowNothingOpens) {
    BrowserSession session(std::nullopt, environment());
    open(session);
    EXPECT_TRUE(opener->opened.empty());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_THROW(outcomes[0].get(), BackendError);
    EXPECT_FALSE(session.isRunning());
}

// Both endings report an empty optional rather than an error, and the second open shows that a
// cancelled session can be opened again.
TEST_F(BrowserSessionTest, CancelAndTimeOutEndQuietly) {
    BrowserSession session(&window, environment());
    open(session);
    session.cancel();
    open(session);
    // Fires the timeout of the second sign-in, which then reports its own empty outcome.
    timers->fireAll();
    ASSERT_EQ(outcomes.size(), 2u);
    for (const auto& outcome : outcomes) {
        EXPECT_EQ(outcome.get(), std::nullopt);
    }
    EXPECT_FALSE(session.isRunning());
    EXPECT_FALSE(router->deliver(callback));
}

TEST_F(BrowserSessionTest, ABrowserThatCannotBeOpenedFails) {
    BrowserSession session(&window, environment());
    // With starts false, open fails at once and the first outcome is an error without any posted
    // job.
    opener->starts = false;
    open(session);
    opener->starts = true;
    open(session);
    // The late failure is not reported directly: it queues one job for the main thread, and the
    // outcome arrives only when that job runs.
    opener->failLater();  // xdg-open reported failure from its own thread
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_THROW(outcomes[0].get(), BackendError);
    EXPECT_THROW(outcomes[1].get(), BackendError);
    EXPECT_FALSE(session.isRunning());
}

// The fake xdg-open writes each argument on its own line into a .part file and then renames it, so
// the wait loop below never sees a half-written record.
TEST(XdgBrowserOpener, PassesTheAddressAsOneArgument) {
    TemporaryDirectory directory;
    const auto record = directory.path() / "arguments";
    const auto fake = directory.path() / "xdg-open";
    std::ofstream(fake) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                        << record.string() << ".part' && mv '" << record.string() << ".part' '"
                        << record.string() << "'\nexit 0\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (directory.path().string() + ":" + path).c_str(), 1);
    // Holds shell metacharacters; reading exactly one line equal to it shows the address reached
    // the program as a single argument, uninterpreted.
    const std::string hostile = "https://appleid.apple.com/auth/authorize?a=1;touch%20x&b=$(id)";
    std::atomic<bool> done = false;
    EXPECT_TRUE(makeXdgBrowserOpener()->open(hostile, [&] { done = true; }));
    // Waits up to 500 × 10 ms = 5 seconds for the record to appear.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::setenv("PATH", path.c_str(), 1);
    std::ifstream in(record);
    std::string first, rest;
    std::getline(in, first);
    std::getline(in, rest);
    EXPECT_EQ(first, hostile);
    EXPECT_TRUE(rest.empty());
    // The script exits with 0, so the failure callback must not have run.
    EXPECT_FALSE(done);
    // An address that begins with a dash makes open return false.
    EXPECT_FALSE(makeXdgBrowserOpener()->open("-x", [] {}));
}

// Puts a shell script named xdg-open first on PATH until it goes.
class FakeXdgOpen final {
public:
    // Writes the body after a shell line, makes it executable by the owner and puts its directory
    // first on PATH; the saved PATH comes back in the destructor.
    explicit FakeXdgOpen(const std::string& body)
        : path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        const auto fake = directory_.path() / "xdg-open";
        std::ofstream(fake) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
        ::setenv("PATH", (directory_.path().string() + ":" + path_).c_str(), 1);
    }
    ~FakeXdgOpen() { ::setenv("PATH", path_.c_str(), 1); }
    std::filesystem::path file(const std::string& name) const { return directory_.path() / name; }

private:
    TemporaryDirectory directory_;
    std::string path_;
};

// The script exits with 3, which must reach the failure callback; the test waits up to 10 seconds
// for it.
TEST(XdgBrowserOpener, AnOpenerThatFailsIsReported) {
    FakeXdgOpen fake("exit 3\n");
    std::promise<void> failed;
    auto opener = makeXdgBrowserOpener();
    EXPECT_TRUE(opener->open("https://example.com/", [&] { failed.set_value(); }));
    EXPECT_EQ(failed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(XdgBrowserOpener, GoingAwayDoesNotWaitForABrowserThatStays) {
    // The script records its pid through a rename and then execs sleep, so the same pid stays
    // alive for 60 seconds.
    FakeXdgOpen fake("echo $$ > \"$0.pid.part\" && mv \"$0.pid.part\" \"$0.pid\"\nexec sleep 60\n");
    const auto pidFile = fake.file("xdg-open.pid");
    std::atomic<bool> failed = false;
    auto opener = makeXdgBrowserOpener();
    ASSERT_TRUE(opener->open("https://example.com/", [&] { failed = true; }));
    // Waits up to 1000 × 10 ms = 10 seconds for the pid file.
    for (int i = 0; i < 1000 && !std::filesystem::exists(pidFile); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_t pid = 0;
    ASSERT_TRUE(std::ifstream(pidFile) >> pid);
    const auto started = std::chrono::steady_clock::now();
    // Destroying the opener has to return long before the 60-second sleep ends.
    opener.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Its watcher has stopped: the child ends unseen and is still ours to reap.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    // Killing the child after the opener is gone must not run the failure callback.
    EXPECT_FALSE(failed);
}

// The socket lies two directories below the temporary one, so listen has to create them; the
// checks below expect mode 0700 on the directory and 0600 on the socket.
TEST(CallbackHandoff, HandsAnAddressToTheRunningInstance) {
    TemporaryDirectory directory;
    const auto socket = directory.path() / "run" / "rumblefield" / "sign-in.sock";
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> addresses;
    auto server = CallbackHandoff::listen(socket, [&](std::string address) {
        std::lock_guard lock(mutex);
        addresses.push_back(std::move(address));
        arrived.notify_all();
    });
    ASSERT_TRUE(server);
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(socket.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A second listener on the same path is refused while the first is alive.
    EXPECT_FALSE(CallbackHandoff::listen(socket, [](std::string) {}));  // one listener only

    const std::string address = "com.vellard.rumblefield.auth://callback?state=s&ticket=t";
    EXPECT_TRUE(CallbackHandoff::send(socket, address));
    // A 5000-byte address and one with a space are refused by send, so only the valid address may
    // arrive at the handler.
    EXPECT_FALSE(CallbackHandoff::send(socket, std::string(5000, 'a')));
    EXPECT_FALSE(CallbackHandoff::send(socket, "two words"));
    {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !addresses.empty(); });
        EXPECT_EQ(addresses, std::vector<std::string>{address});
    }
    // Destroying the server removes the socket file, after which send finds no listener.
    server.reset();
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_FALSE(CallbackHandoff::send(socket, address));  // nobody listens
}

TEST(CallbackHandoff, AnotherUserIsRefused) {
    TemporaryDirectory directory;
    const auto socket = directory.path() / "rumblefield" / "sign-in.sock";
    std::atomic<int> arrivals = 0;
    auto server = CallbackHandoff::listen(socket, [&](std::string) { ++arrivals; });
    ASSERT_TRUE(server);
    ::chmod(socket.parent_path().c_str(), 0755);
    ::chmod(socket.c_str(), 0666);
    // The permissions are loosened first so that file modes do not block the child. Its exit code
    // reports the result: 0 if send was refused, 1 if accepted, 2 if it could not switch user.
    const pid_t child = ::fork();
    if (child == 0) {
        // A different user connects; the server drops it without reading.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(2);
        std::_Exit(CallbackHandoff::send(socket, "com.vellard.rumblefield.auth://callback?x") ? 1
                                                                                              : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The skip comes after waitpid so the child is reaped either way; without root the switch
    // fails and the status would be 2.
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(arrivals, 0);
}

// In the Exec line the path is quoted, each double quote and dollar sign is preceded by two
// backslashes, the percent sign is doubled, and %u follows.
TEST(UrlHandler, DesktopEntryQuotesThePath) {
    const auto entry = urlHandlerDesktopEntry("/opt/My \"Games\"/rumble$field%");
    EXPECT_THAT(entry,
                ::testing::HasSubstr("Exec=\"/opt/My \\\\\"Games\\\\\"/rumble\\\\$field%%\" %u\n"));
    EXPECT_THAT(entry,
                ::testing::HasSubstr("MimeType=x-scheme-handler/com.vellard.rumblefield.auth;\n"));
}

// Both XDG variables point at the temporary directory, so the desktop entry and mimeapps.list are
// written there; they are unset again before the checks.
TEST(UrlHandler, InstallsForTheUser) {
    TemporaryDirectory directory;
    ::setenv("XDG_DATA_HOME", directory.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", directory.path().c_str(), 1);
    EXPECT_TRUE(installUrlHandler("/usr/games/rumblefield"));
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(
        std::filesystem::exists(directory.path() / "applications" / "rumblefield-sign-in.desktop"));
    std::ifstream in(directory.path() / "mimeapps.list");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(text, ::testing::HasSubstr("x-scheme-handler/com.vellard.rumblefield.auth="
                                           "rumblefield-sign-in.desktop"));
}

}  // namespace
}  // namespace rf::test
