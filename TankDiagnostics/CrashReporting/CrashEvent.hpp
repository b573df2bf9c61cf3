#pragma once

// The JSON events the client queues and sends. Every event carries the scope of the run it
// came from (release, distribution, environment, tags, breadcrumbs) and nothing about the user:
// no user name, host name, address or file path.
//
//   { "eventId": 32 hex digits, "timestamp": ISO 8601 UTC, "platform": "linux",
//     "kind": "crash" | "error" | "message" | "appHang" | "abnormalExit",
//     "level": "debug" | "info" | "warning" | "error" | "fatal",
//     "release", "dist", "environment", "tags": {..}, "breadcrumbs": [..], "extra": {..},
//     "message"?: text, "error"?: {"domain", "code", "description"},
//     "crash"?: {"signal", "signalName", "code", "address"?, "exceptionType"?,
//                "frames": ["0x.."], "modules": [{"name", "start", "end"}]} }

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "TankDiagnostics/CrashReporting/CrashReportClient.hpp"

namespace rf::CrashEvent {

using Clock = std::chrono::system_clock;

// A new event on top of a scope (the object the crash handler also carries).
nlohmann::json make(const nlohmann::json& scope, std::string_view kind, CrashReportLevel level,
                    Clock::time_point time);

// The event of a crash record; nothing when the text is not a record.
std::optional<nlohmann::json> fromCrashRecord(std::string_view record, Clock::time_point time);

std::string signalName(int signal);

// A C++ type's readable, namespace-qualified name.
std::string demangle(const char* mangled);

}  // namespace rf::CrashEvent
