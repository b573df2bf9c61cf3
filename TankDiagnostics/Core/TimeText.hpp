#pragma once

// Times written into reports, log lines and file names, always in UTC.

#include <chrono>
#include <string>

namespace rf::TimeText {

using Clock = std::chrono::system_clock;

// 2026-12-13T13:45:24Z
std::string iso8601(Clock::time_point time);
// 2026-12-13T13:45:18.123Z (milliseconds, truncated)
std::string iso8601Milliseconds(Clock::time_point time);
// 20261213-134524
std::string compactStamp(Clock::time_point time);

}  // namespace rf::TimeText
