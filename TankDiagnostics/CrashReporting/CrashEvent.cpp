/*
 * Builds the JSON crash-report events. `make` lays out the fields every event shares, taking
 * release, dist, environment, tags and breadcrumbs from a scope object. `fromCrashRecord` reads
 * the line-oriented text the crash handler wrote, collects it into a "crash" object, and wraps
 * that in a fatal event from `make`. `demangle` and `signalName` turn raw values from the record
 * into readable text.
 */
#include "TankDiagnostics/CrashReporting/CrashEvent.hpp"

#include <csignal>
#include <cstdlib>
#include <memory>

#include <cxxabi.h>

#include "TankDiagnostics/Core/RandomIdentifier.hpp"
#include "TankDiagnostics/Core/TimeText.hpp"

namespace rf {

const char* crashReportLevelName(CrashReportLevel level) {
    switch (level) {
    case CrashReportLevel::debug:
        return "debug";
    case CrashReportLevel::info:
        return "info";
    case CrashReportLevel::warning:
        return "warning";
    case CrashReportLevel::error:
        return "error";
    case CrashReportLevel::fatal:
        return "fatal";
    }
    // Reached only for a value outside the enumerators, such as an integer cast to the enum.
    return "info";
}

}  // namespace rf

namespace rf::CrashEvent {
std::string demangle(const char* mangled) {
    int status = 0;
    // __cxa_demangle returns malloc'd memory, so the unique_ptr frees it with std::free. On any
    // failure status, the mangled input comes back unchanged.
    std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(mangled);
}

std::string signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    default:
        // Signals outside the six handled ones are named by number, e.g. 15 gives "signal 15".
        return "signal " + std::to_string(signal);
    }
}

nlohmann::json make(const nlohmann::json& scope, std::string_view kind, CrashReportLevel level,
                    Clock::time_point time) {
    // Missing scope keys fall back to defaults: an absent environment becomes "unknown", absent
    // tags an empty object.
    nlohmann::json event = {
        {"eventId", RandomIdentifier::hex32()},
        {"timestamp", TimeText::iso8601(time)},
        {"platform", "linux"},
        {"kind", kind},
        {"level", crashReportLevelName(level)},
        {"release", scope.value("release", "")},
        {"dist", scope.value("dist", "")},
        {"environment", scope.value("environment", "unknown")},
        {"tags", scope.value("tags", nlohmann::json::object())},
        {"breadcrumbs", scope.value("breadcrumbs", nlohmann::json::array())},
        {"extra", nlohmann::json::object()},
    };
    return event;
}

std::optional<nlohmann::json> fromCrashRecord(std::string_view record, Clock::time_point time) {
    constexpr std::string_view magic = "RFCRASH 1\n";
    // The magic line includes the format version, so a record of any other version yields nothing.
    if (!record.starts_with(magic)) {
        return std::nullopt;
    }
    record.remove_prefix(magic.size());
    nlohmann::json crash = {{"frames", nlohmann::json::array()},
                            {"modules", nlohmann::json::array()}};
    nlohmann::json scope = nlohmann::json::object();
    // A record cut short (the process died while writing) still tells what it got to.
    while (!record.empty()) {
        const auto end = record.find('\n');
        const auto line = record.substr(0, end);
        // A last line without a newline is taken whole, so a record cut mid-line still parses.
        record.remove_prefix(end == std::string_view::npos ? record.size() : end + 1);
        const auto space = line.find(' ');
        const auto key = line.substr(0, space);
        // The key is the text before the first space; a line without a space gets an empty value.
        const std::string value(space == std::string_view::npos ? "" : line.substr(space + 1));
        if (key == "signal") {
            // atoi yields 0 for a value that is not a number.
            const int signal = std::atoi(value.c_str());
            crash["signal"] = signal;
            crash["signalName"] = signalName(signal);
        } else if (key == "code") {
            crash["code"] = std::atoi(value.c_str());
        } else if (key == "address") {
            crash["address"] = value;
        } else if (key == "exception") {
            crash["exceptionType"] = demangle(value.c_str());
        } else if (key == "frame") {
            crash["frames"].push_back(value);
        } else if (key == "module") {
            const auto first = value.find(' ');
            // The value "0x1000 0x2000 libc.so.6" gives start "0x1000", end "0x2000" and name
            // "libc.so.6". A value with fewer than two spaces is skipped.
            const auto second = value.find(' ', first + 1);
            if (first != std::string::npos && second != std::string::npos) {
                crash["modules"].push_back({{"start", value.substr(0, first)},
                                            {"end", value.substr(first + 1, second - first - 1)},
                                            {"name", value.substr(second + 1)}});
            }
        } else if (key == "scope") {
            // The scope's byte count says how many raw bytes follow the line, since the JSON may
            // itself hold newlines. The count is capped to what remains of a truncated record. The
            // newline after the JSON then reads as an empty key, which matches nothing.
            const auto length = static_cast<std::size_t>(std::strtoull(value.c_str(), nullptr, 10));
            const auto text = record.substr(0, std::min(length, record.size()));
            record.remove_prefix(text.size());
            // Parsing without exceptions: invalid JSON, or anything but an object, leaves an empty
            // scope.
            scope = nlohmann::json::parse(text, nullptr, false);
            if (!scope.is_object()) {
                scope = nlohmann::json::object();
            }
        } else if (key == "end") {
            // Anything after "end" is ignored.
            break;
        }
    }
    // A record with the magic line but no signal line still yields nothing.
    if (!crash.contains("signal")) {
        return std::nullopt;
    }
    // The event's timestamp is the caller's `time`, not anything from the record.
    auto event = make(scope, "crash", CrashReportLevel::fatal, time);
    event["crash"] = std::move(crash);
    return event;
}

}  // namespace rf::CrashEvent
