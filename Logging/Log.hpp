#pragma once

// The game's loggers: one per category, all under one subsystem, five levels.
// Messages are formatted with fmt; every inserted value is public (nothing is redacted),
// so callers insert only values that are safe to log (see ErrorDescription.hpp).

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "Logging/ErrorDescription.hpp"

namespace rf {

enum class LogLevel { debug, info, notice, error, fault };

std::string_view logLevelName(LogLevel level);

// One line as it was written, kept in the in-memory ring for the diagnostics log source.
struct LogEntry {
    std::chrono::system_clock::time_point time;
    LogLevel level = LogLevel::info;
    std::string subsystem;
    std::string category;
    std::string message;

    bool operator==(const LogEntry&) const = default;
};

class Logger final {
public:
    Logger(std::string_view subsystem, std::string_view category);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    void write(LogLevel level, std::string_view message) const;

    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::debug, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::info, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void notice(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::notice, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::error, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void fault(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::fault, fmt::format(format, std::forward<Args>(args)...));
    }

private:
    struct Backend;
    std::string subsystem_;
    std::string category_;
    std::unique_ptr<Backend> backend_;
};

// The loggers of the game's modules. Each is created on first use, once per process,
// and shared afterwards; a first use from two threads at once still creates one.
class Log final {
public:
    Log() = delete;

    static constexpr std::string_view subsystem = "com.vellard.Rumblefield";

    // How many of the most recent lines the in-memory ring keeps.
    static constexpr std::size_t ringCapacity = 20000;

    static const Logger& simulation();
    static const Logger& rendering();
    static const Logger& input();
    static const Logger& audio();
    static const Logger& ai();
    static const Logger& app();
    static const Logger& diagnostics();
    static const Logger& network();

    // The most recent lines of this process, oldest first, at most `maxCount` of them.
    static std::vector<LogEntry> recentEntries(std::size_t maxCount = ringCapacity);

    // The log-safe descriptions of errors (ErrorDescription.hpp), where callers look for them.
    static std::string describe(const std::exception& error) { return describeError(error); }
    static std::string describe(const std::exception_ptr& error) { return describeError(error); }
    static std::optional<DomainAndCode> domainAndCode(const std::exception& error) {
        return errorDomainAndCode(error);
    }
    static std::optional<std::string> knownDomain(std::string_view domain) {
        return knownErrorDomain(domain);
    }
};

// The form most callers use.
inline std::string safeLogDescription(const std::exception& error) { return Log::describe(error); }

// While alive, receives a copy of every line any logger writes. Tests use it to read
// what was logged; it never filters or delays the other sinks.
class LogCapture final {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> entries() const;
    // The messages written to one category, in order.
    std::vector<std::string> messages(std::string_view category) const;

    struct State;  // shared with the ring sink, which appends under State's own mutex

private:
    std::shared_ptr<State> state_;
};

}  // namespace rf
