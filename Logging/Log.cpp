/*
 * Routes every Logger through one shared pair of spdlog sinks: stderr for info and above, and a
 * ring of the most recent lines at every level. Each logger's spdlog name joins its subsystem and
 * category with ':', and the ring sink splits it again into a LogEntry. Live LogCaptures register
 * their shared State with the ring, so each line written while they exist is copied to them under
 * the ring's lock and then their own. Levels map one to one into spdlog and back, so entries keep
 * the level they were written with.
 */
#include "Logging/Log.hpp"

#include <algorithm>
#include <deque>
#include <mutex>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace rf {
namespace {

// spdlog has no "notice" or "fault"; each of our levels takes one spdlog level, one to one,
// so the level survives the trip through spdlog and comes back out of the sinks unchanged.
spdlog::level::level_enum toSpdlog(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return spdlog::level::debug;
    case LogLevel::info:
        return spdlog::level::info;
    case LogLevel::notice:
        return spdlog::level::warn;
    case LogLevel::error:
        return spdlog::level::err;
    case LogLevel::fault:
        return spdlog::level::critical;
    }
    // Reached only for a value outside the enum's cases.
    return spdlog::level::info;
}

LogLevel fromSpdlog(spdlog::level::level_enum level) {
    switch (level) {
    // trace folds into debug. off and any other level fall to info.
    case spdlog::level::trace:
    case spdlog::level::debug:
        return LogLevel::debug;
    case spdlog::level::warn:
        return LogLevel::notice;
    case spdlog::level::err:
        return LogLevel::error;
    case spdlog::level::critical:
        return LogLevel::fault;
    default:
        return LogLevel::info;
    }
}

// A logger's spdlog name is "<subsystem>:<category>", so the sinks can give both back.
constexpr char nameSeparator = ':';

// Prints our level name for the '*' flag, so a notice shows as "notice" rather than spdlog's name
// for warn.
class LevelNameFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        const auto name = logLevelName(fromSpdlog(msg.level));
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelNameFlag>();
    }
};

}  // namespace

// Shared by the capture and the ring sink through shared_ptr, so a line arriving while the capture
// is being destroyed still has somewhere to go.
struct LogCapture::State {
    std::mutex mutex;
    std::vector<LogEntry> entries;
};

namespace {

// Keeps the most recent lines for the diagnostics log source and feeds live captures.
class RingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogEntry> recent(std::size_t maxCount) {
        std::lock_guard lock(mutex_);
        // Returns the newest `count` lines, oldest first. With 5 lines held and maxCount 3, the
        // result is the 3rd through the 5th.
        const auto count = std::min(maxCount, ring_.size());
        return {ring_.end() - static_cast<std::ptrdiff_t>(count), ring_.end()};
    }

    void addCapture(const std::shared_ptr<LogCapture::State>& state) {
        std::lock_guard lock(mutex_);
        captures_.push_back(state);
    }

    void removeCapture(const std::shared_ptr<LogCapture::State>& state) {
        std::lock_guard lock(mutex_);
        std::erase(captures_, state);
    }

protected:
    // base_sink calls this with mutex_ held, so the ring and the capture list never change in the
    // middle of a line.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const std::string_view name(msg.logger_name.data(), msg.logger_name.size());
        // For "App:ai" the subsystem is "App" and the category "ai". With no ':', the subsystem is
        // empty and the category is the whole name.
        const auto cut = name.rfind(nameSeparator);
        LogEntry entry{
            .time = msg.time,
            .level = fromSpdlog(msg.level),
            .subsystem = std::string(name.substr(0, cut == std::string_view::npos ? 0 : cut)),
            .category = std::string(cut == std::string_view::npos ? name : name.substr(cut + 1)),
            .message = std::string(msg.payload.data(), msg.payload.size()),
        };
        // Each capture gets a copy before the entry is moved into the ring.
        for (const auto& capture : captures_) {
            std::lock_guard lock(capture->mutex);
            capture->entries.push_back(entry);
        }
        // Drops the oldest line first, so the ring never holds more than Log::ringCapacity lines.
        if (ring_.size() == Log::ringCapacity) {
            ring_.pop_front();
        }
        ring_.push_back(std::move(entry));
    }
    void flush_() override {}

private:
    std::deque<LogEntry> ring_;
    std::vector<std::shared_ptr<LogCapture::State>> captures_;
};

struct Sinks {
    std::shared_ptr<RingSink> ring = std::make_shared<RingSink>();
    std::shared_ptr<spdlog::sinks::stderr_sink_mt> standardError =
        std::make_shared<spdlog::sinks::stderr_sink_mt>();

    Sinks() {
        auto formatter = std::make_unique<spdlog::pattern_formatter>();
        // %n prints the "<subsystem>:<category>" name and %* our level name.
        formatter->add_flag<LevelNameFlag>('*').set_pattern("%Y-%m-%d %H:%M:%S.%e [%n] %*: %v");
        standardError->set_formatter(std::move(formatter));
        // Debug lines stay in the ring for the diagnostics archive but would drown stderr.
        standardError->set_level(spdlog::level::info);
        // The ring takes every level, so debug lines reach the diagnostics archive.
        ring->set_level(spdlog::level::trace);
    }
};

// Built on first use, so every logger and capture finds the same sinks.
Sinks& sinks() {
    static Sinks instance;
    return instance;
}

}  // namespace

std::string_view logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::notice:
        return "notice";
    case LogLevel::error:
        return "error";
    case LogLevel::fault:
        return "fault";
    }
    return "info";
}

struct Logger::Backend {
    spdlog::logger logger;
};

Logger::Logger(std::string_view subsystem, std::string_view category)
    : subsystem_(subsystem), category_(category) {
    auto& s = sinks();
    std::string name = subsystem_ + nameSeparator + category_;
    backend_ = std::make_unique<Backend>(
        Backend{spdlog::logger(std::move(name), {s.standardError, s.ring})});
    // The logger itself passes every level, so each sink's own level does the filtering.
    backend_->logger.set_level(spdlog::level::trace);
    // Error and fault lines are flushed right away, so they are not lost if the process then
    // stops.
    backend_->logger.flush_on(spdlog::level::err);
}

Logger::~Logger() = default;

void Logger::write(LogLevel level, std::string_view message) const {
    backend_->logger.log(toSpdlog(level), message);
}

// Function-local statics give the once-only, thread-safe creation on first use.
const Logger& Log::simulation() {
    static const Logger l(subsystem, "simulation");
    return l;
}
const Logger& Log::rendering() {
    static const Logger l(subsystem, "rendering");
    return l;
}
const Logger& Log::input() {
    static const Logger l(subsystem, "input");
    return l;
}
const Logger& Log::audio() {
    static const Logger l(subsystem, "audio");
    return l;
}
const Logger& Log::ai() {
    static const Logger l(subsystem, "ai");
    return l;
}
const Logger& Log::app() {
    static const Logger l(subsystem, "app");
    return l;
}
const Logger& Log::diagnostics() {
    static const Logger l(subsystem, "diagnostics");
    return l;
}
const Logger& Log::network() {
    static const Logger l(subsystem, "network");
    return l;
}

std::vector<LogEntry> Log::recentEntries(std::size_t maxCount) {
    return sinks().ring->recent(maxCount);
}

// A capture sees only the lines written between its construction and its destruction.
LogCapture::LogCapture() : state_(std::make_shared<State>()) { sinks().ring->addCapture(state_); }

LogCapture::~LogCapture() { sinks().ring->removeCapture(state_); }

// Returns a copy taken under the lock, so the caller can read it while logging goes on.
std::vector<LogEntry> LogCapture::entries() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries;
}

// Filters by category alone, so loggers of other subsystems with the same category name are
// included.
std::vector<std::string> LogCapture::messages(std::string_view category) const {
    std::vector<std::string> result;
    for (const auto& entry : entries()) {
        if (entry.category == category) {
            result.push_back(entry.message);
        }
    }
    return result;
}

}  // namespace rf
