/*
 * A crash-report client that stores each event as a JSON file in an outbox directory and lets a
 * sender thread post the files, oldest first, through an EventTransport. Delivered and refused
 * files are deleted; a failure leaves them and schedules a backoff retry. Each run holds a locked
 * record file handed to CrashHandler: the destructor deletes it, so at the next start a non-empty
 * leftover means a crash and an empty one means the process was killed. The scope (tags,
 * breadcrumbs, environment) is guarded by mutex_ and republished to CrashHandler on each change.
 * The sender, the optional watchdog thread and flush share mutex_ and wake_, and pass counters let
 * flush wait for a delivery pass. start() must come first, because queueEvent ignores events
 * before it.
 */
#include "TankDiagnostics/CrashReporting/OutboxCrashReportClient.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Logging/Log.hpp"
#include "TankDiagnostics/Core/PrivateFiles.hpp"
#include "TankDiagnostics/Core/RandomIdentifier.hpp"
#include "TankDiagnostics/Core/TimeText.hpp"
#include "TankDiagnostics/CrashReportBuildSettings.hpp"
#include "TankDiagnostics/CrashReporting/CrashEvent.hpp"
#include "TankDiagnostics/CrashReporting/CrashHandler.hpp"

namespace rf {
namespace {

using SystemClock = std::chrono::system_clock;
namespace fs = std::filesystem;

constexpr std::size_t maxRecordBytes = 1024 * 1024;
constexpr std::size_t maxEventBytes = 1024 * 1024;
// The backoff doubles from firstBackoff up to this cap: 30, 60, 120, 240, 480, then 900 s from
// there on.
constexpr auto longestBackoff = std::chrono::seconds(15 * 60);
constexpr auto firstBackoff = std::chrono::seconds(30);

// Reads at most `limit` bytes and returns whatever was read. It returns nullopt only when the file
// cannot be opened.
std::optional<std::string> readFile(const fs::path& path, std::size_t limit) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string text;
    text.resize(limit);
    file.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

// Errors are swallowed, so an unreadable directory gives an empty list. Temporary ".partial" files
// are skipped by their extension. Sorting by name puts event files in time order because of
// eventFileStem.
std::vector<fs::path> filesWithExtension(const fs::path& directory, std::string_view extension) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(directory, error)) {
        if (item.is_regular_file(error) && item.path().extension() == extension) {
            files.push_back(item.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Nanoseconds since the epoch, zero-padded to 20 digits so that name order equals time order. For
// example, 1,700,000,000,000,000,000 ns has 19 digits and gets one leading zero.
std::string eventFileStem(SystemClock::time_point now, const std::string& eventId) {
    char stamp[32];
    std::snprintf(
        stamp, sizeof stamp, "%020lld",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count()));
    return std::string(stamp) + "-" + eventId;
}

}  // namespace

OutboxCrashReportClient::OutboxCrashReportClient(Settings settings)
    : settings_(std::move(settings)) {
    if (settings_.directory.empty()) {
        settings_.directory = PrivateFiles::stateDirectory() / "CrashReports";
    }
    if (!settings_.caBundlePath) {
        settings_.caBundlePath = CrashReportBuildSettings::caBundle;
    }
    if (!settings_.transport) {
        settings_.transport = std::make_shared<CurlEventTransport>(*settings_.caBundlePath);
    }
    runsDirectory_ = settings_.directory / "runs";
    outboxDirectory_ = settings_.directory / "outbox";
}

// stopping_ is set under the lock so that a thread between checking its wait predicate and waiting
// cannot miss the notify. The threads are joined before the record is touched.
OutboxCrashReportClient::~OutboxCrashReportClient() {
    {
        std::lock_guard lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    if (sender_.joinable()) {
        sender_.join();
    }
    if (watchdogThread_.joinable()) {
        watchdogThread_.join();
    }
    if (recordFd_ >= 0) {
        CrashHandler::uninstall();
        // A clean end: no record is left for the next start to find.
        ::unlink(recordPath_.c_str());
        ::close(recordFd_);
    }
}

void OutboxCrashReportClient::debugLog(const std::string& message) const {
    if (options_.debug) {
        Log::diagnostics().debug("Crash reporter: {}", message);
    }
}

void OutboxCrashReportClient::start(const CrashReportOptions& options) {
    // started_ is set before any early return below, so a start that failed on storage is not
    // retried. Later events are still attempted, and each logs its own write failure.
    if (started_) {
        return;
    }
    started_ = true;
    options_ = options;
    environment_ = options.environment;
    endpoint_ = CrashEndpoint::parse(options.dsn);
    if (!endpoint_) {
        // The endpoint itself is never written anywhere.
        Log::diagnostics().error("Crash reporter endpoint is not a valid https endpoint");
    }
    try {
        PrivateFiles::createDirectory(settings_.directory);
        PrivateFiles::createDirectory(runsDirectory_);
        PrivateFiles::createDirectory(outboxDirectory_);
    } catch (const std::exception& e) {
        Log::diagnostics().error("Crash reporter storage unavailable: {}", Log::describe(e));
        return;
    }
    // Runs before openRunRecord, so this run's new record is never collected as a previous one. It
    // needs options_, which is set above.
    collectPreviousRuns();
    if (options.enableCrashHandler) {
        openRunRecord();
    }
    {
        std::lock_guard lock(mutex_);
        publishScopeLocked();
    }
    if (endpoint_) {
        // Plain assignment is enough because the sender thread does not exist yet. It replaces any
        // counts that collectPreviousRuns added, and one pass sends everything waiting.
        requestedPasses_ = 1;  // whatever earlier runs left behind
        sender_ = std::thread([this] { sendLoop(); });
    }
    // The hang callback runs on whichever thread polls. It builds the event under mutex_ but calls
    // queueEvent only after releasing it, because queueEvent takes the same non-recursive mutex.
    if (options.enableAppHangTracking && settings_.postToMain) {
        watchdog_ = std::make_unique<HangWatchdog>(
            settings_.hangThreshold, settings_.postToMain,
            [this](std::chrono::milliseconds stalled) {
                nlohmann::json event;
                {
                    std::lock_guard lock(mutex_);
                    event = CrashEvent::make(scopeLocked(), "appHang", CrashReportLevel::error,
                                             SystemClock::now());
                }
                event["message"] = "App hanging for at least " +
                                   std::to_string(settings_.hangThreshold.count()) + " ms";
                event["extra"]["stalledMs"] = std::to_string(stalled.count());
                queueEvent(std::move(event));
            });
        // Without this thread, hangs are noticed only through explicit pollHangWatchdog calls.
        if (settings_.runWatchdogThread) {
            watchdogThread_ = std::thread([this] { watchdogLoop(); });
        }
    }
    debugLog("started");
}

// Every leftover record that can be locked is removed, whether or not an event came from it. A
// non-empty record sets lastRunCrashed_ even if CrashEvent::fromCrashRecord yields nothing. The
// event time is the record's last-write time, to the second.
void OutboxCrashReportClient::collectPreviousRuns() {
    for (const auto& path : filesWithExtension(runsDirectory_, ".record")) {
        // O_NOFOLLOW refuses a record that is a symbolic link.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            continue;
        }
        // A record still locked belongs to another instance that is running now.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        struct stat info {};
        ::fstat(fd, &info);
        const auto when = SystemClock::time_point(std::chrono::seconds(info.st_mtime));
        const auto text = readFile(path, maxRecordBytes).value_or("");
        if (!text.empty()) {
            lastRunCrashed_ = true;
            if (auto event = CrashEvent::fromCrashRecord(text, when)) {
                queueEvent(std::move(*event));
            }
        } else if (options_.enableWatchdogTerminationTracking) {
            // Neither a crash nor a clean end: the process was killed.
            auto event = CrashEvent::make({{"release", options_.releaseName},
                                           {"dist", options_.dist},
                                           {"environment", options_.environment}},
                                          "abnormalExit", CrashReportLevel::fatal, when);
            event["message"] = "The previous run was terminated";
            queueEvent(std::move(event));
        }
        ::unlink(path.c_str());
        ::close(fd);
    }
}

void OutboxCrashReportClient::openRunRecord() {
    recordPath_ = runsDirectory_ / (RandomIdentifier::uuidString() + ".record");
    // O_EXCL guarantees a new file. The flock below, held for the life of the process, is what
    // makes other instances skip this record; its result is not checked.
    const int fd = ::open(recordPath_.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_APPEND, 0600);
    if (fd < 0) {
        Log::diagnostics().error("Crash reporter cannot prepare its crash record");
        return;
    }
    ::flock(fd, LOCK_EX | LOCK_NB);
    // On failure recordFd_ stays -1, so publishScopeLocked does nothing and the destructor skips
    // uninstall and unlink.
    if (!CrashHandler::install(fd)) {
        Log::diagnostics().error("Crash reporter handlers are already installed");
        ::unlink(recordPath_.c_str());
        ::close(fd);
        return;
    }
    recordFd_ = fd;
}

// Caller holds mutex_.
nlohmann::json OutboxCrashReportClient::scopeLocked() const {
    return {{"release", options_.releaseName},
            {"dist", options_.dist},
            {"environment", environment_},
            {"tags", tags_},
            {"breadcrumbs", breadcrumbs_}};
}

// Drops the oldest breadcrumbs until the dump fits CrashHandler::maxScopeBytes. Tags are never
// trimmed, so a scope still too large with no breadcrumbs left is published as it is.
void OutboxCrashReportClient::publishScopeLocked() {
    if (recordFd_ < 0) {
        return;
    }
    auto scope = scopeLocked();
    auto text = scope.dump();
    auto& crumbs = scope["breadcrumbs"];
    while (text.size() > CrashHandler::maxScopeBytes && !crumbs.empty()) {
        crumbs.erase(crumbs.begin());
        text = scope.dump();
    }
    CrashHandler::publishScope(text);
}

void OutboxCrashReportClient::setTag(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    tags_[key] = value;
    publishScopeLocked();
}

void OutboxCrashReportClient::setEnvironment(const std::string& environment) {
    std::lock_guard lock(mutex_);
    environment_ = environment;
    publishScopeLocked();
}

void OutboxCrashReportClient::addBreadcrumb(const CrashReportBreadcrumb& breadcrumb) {
    std::lock_guard lock(mutex_);
    breadcrumbs_.push_back({{"timestamp", TimeText::iso8601Milliseconds(SystemClock::now())},
                            {"level", crashReportLevelName(breadcrumb.level)},
                            {"category", breadcrumb.category},
                            {"message", breadcrumb.message},
                            {"data", breadcrumb.data}});
    // One erase per add keeps the list at maxBreadcrumbs once it is full.
    if (breadcrumbs_.size() > settings_.maxBreadcrumbs) {
        breadcrumbs_.erase(breadcrumbs_.begin());
    }
    publishScopeLocked();
}

nlohmann::json OutboxCrashReportClient::eventWithScope(const char* kind,
                                                       CrashReportLevel defaultLevel,
                                                       const CrashReportScopeCallback& configure) {
    CrashReportEventScope scope;
    // The callback runs before mutex_ is taken, so it may call back into this client without
    // deadlocking. When it sets no level, defaultLevel is used.
    if (configure) {
        configure(scope);
    }
    std::lock_guard lock(mutex_);
    auto event = CrashEvent::make(scopeLocked(), kind, scope.level.value_or(defaultLevel),
                                  SystemClock::now());
    event["extra"] = scope.extras;
    return event;
}

void OutboxCrashReportClient::captureError(const CrashReportError& error,
                                           const CrashReportScopeCallback& configure) {
    auto event = eventWithScope("error", CrashReportLevel::error, configure);
    const auto description = error.userInfo.find(localizedDescriptionKey);
    event["error"] = {
        {"domain", error.domain},
        {"code", error.code},
        {"description", description != error.userInfo.end() ? description->second : ""}};
    queueEvent(std::move(event));
}

void OutboxCrashReportClient::captureMessage(const std::string& message,
                                             const CrashReportScopeCallback& configure) {
    auto event = eventWithScope("message", CrashReportLevel::info, configure);
    event["message"] = message;
    queueEvent(std::move(event));
}

void OutboxCrashReportClient::queueEvent(nlohmann::json event) {
    if (!started_) {
        return;
    }
    // An event's own eventId is kept; otherwise a random one names both the file and its
    // temporary.
    const auto id = event.value("eventId", RandomIdentifier::hex32());
    // `replace` substitutes invalid UTF-8 instead of throwing from dump.
    const auto body = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (body.size() > maxEventBytes) {
        debugLog("event dropped: too large");
        return;
    }
    const auto target = outboxDirectory_ / (eventFileStem(SystemClock::now(), id) + ".json");
    try {
        PrivateFiles::writeAtomically(
            target, "." + id + ".partial",
            {reinterpret_cast<const unsigned char*>(body.data()), body.size()});
    } catch (const std::exception& e) {
        Log::diagnostics().error("Crash reporter cannot queue an event: {}", Log::describe(e));
        return;
    }
    // The oldest give way: a machine offline for months keeps a bounded outbox.
    auto pending = pendingEvents();
    // Deletes from the oldest end until at most maxOutboxEvents remain. For example, with a limit
    // of 100 and 103 pending, i = 0, 1 and 2 delete files, and at i = 3 the test 103 > 103 stops
    // the loop.
    for (std::size_t i = 0; pending.size() > settings_.maxOutboxEvents + i; ++i) {
        ::unlink(pending[i].c_str());
    }
    debugLog("event queued");
    // Without an endpoint there is no sender thread to wake.
    if (endpoint_) {
        {
            std::lock_guard lock(mutex_);
            ++requestedPasses_;
        }
        wake_.notify_all();
    }
}

std::vector<fs::path> OutboxCrashReportClient::pendingEvents() const {
    return filesWithExtension(outboxDirectory_, ".json");
}

bool OutboxCrashReportClient::lastRunCrashed() const { return lastRunCrashed_; }

void OutboxCrashReportClient::flush(double timeoutSeconds) {
    // `!(t > 0)` also rejects NaN. The wait is capped at one day.
    if (!sender_.joinable() || !(timeoutSeconds > 0)) {
        return;  // nothing is ever sent by this client
    }
    std::unique_lock lock(mutex_);
    // A pass already running when flush is called finishes with an older ticket, so flush waits
    // for the next pass, which sees any event queued before this call.
    const auto ticket = ++requestedPasses_;
    wake_.notify_all();
    wake_.wait_for(lock, std::chrono::duration<double>(std::min(timeoutSeconds, 86400.0)),
                   [&] { return completedPasses_ >= ticket || stopping_.load(); });
}

void OutboxCrashReportClient::sendLoop() {
    const CrashHandler::ThreadAlternateStack alternateStack;
    std::unique_lock lock(mutex_);
    while (!stopping_.load()) {
        const bool requested = requestedPasses_ > completedPasses_;
        // retryAt_ is set only after a failed pass.
        const bool retryDue = retryAt_ && std::chrono::steady_clock::now() >= *retryAt_;
        if (!requested && !retryDue) {
            if (retryAt_) {
                wake_.wait_until(lock, *retryAt_);
            } else {
                wake_.wait(lock);
            }
            continue;
        }
        const auto ticket = requestedPasses_;
        retryAt_.reset();
        // The lock is released during network I/O so that captures and flush are not blocked for
        // up to the transport timeout.
        lock.unlock();
        bool failed = false;
        for (const auto& file : pendingEvents()) {
            if (stopping_.load()) {
                break;
            }
            const auto body = readFile(file, maxEventBytes);
            if (!body) {
                continue;
            }
            // Passing stopping_ as the cancel flag lets the destructor abort a send in progress.
            const auto outcome = settings_.transport->send(*endpoint_, *body, stopping_);
            // The failing file stays and the pass ends. Delivered and rejected files are both
            // deleted below.
            if (outcome == EventTransport::Outcome::failed) {
                debugLog("delivery failed; trying again later");
                failed = true;
                break;
            }
            debugLog(outcome == EventTransport::Outcome::delivered
                         ? "event delivered"
                         : "event refused by the service");
            ::unlink(file.c_str());
        }
        lock.lock();
        // After a failure every pending request counts as done, so flush waiters return instead of
        // waiting for the retry. max() keeps completedPasses_ from going backwards.
        if (failed) {
            retryAt_ = std::chrono::steady_clock::now() + backoff_;
            backoff_ = std::min(backoff_ * 2, longestBackoff);
            // Every request so far has had its try; the next comes with the retry or a flush.
            completedPasses_ = requestedPasses_;
        } else {
            backoff_ = firstBackoff;
            completedPasses_ = std::max(completedPasses_, ticket);
        }
        wake_.notify_all();
    }
}

// Polls outside mutex_ because the hang callback takes it. Waiting on wake_ lets stopHangTracking
// or the destructor end the loop at once instead of after a full interval.
void OutboxCrashReportClient::watchdogLoop() {
    const CrashHandler::ThreadAlternateStack alternateStack;
    const auto stopped = [this] { return stopping_.load() || watchdogStopping_.load(); };
    while (!stopped()) {
        pollHangWatchdog(HangWatchdog::Clock::now());
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, settings_.watchdogPollInterval, stopped);
    }
}

void OutboxCrashReportClient::stopHangTracking() {
    {
        std::lock_guard lock(mutex_);
        // Stored under the lock so that the watchdog thread cannot miss the notify between its
        // predicate check and its wait.
        watchdogStopping_.store(true);
    }
    wake_.notify_all();
    if (watchdogThread_.joinable()) {
        watchdogThread_.join();
    }
    // Tests poll by hand: nothing polls once the watchdog is gone.
    watchdog_.reset();
}

void OutboxCrashReportClient::pollHangWatchdog(HangWatchdog::Clock::time_point now) {
    // Does nothing when hang tracking was never enabled or after stopHangTracking.
    if (watchdog_) {
        watchdog_->poll(now);
    }
}

}  // namespace rf
