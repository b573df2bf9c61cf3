/*
 * Formats system_clock times as UTC text in three layouts. `split` turns a time point into
 * broken-down UTC fields plus the millisecond remainder, and each formatter prints those fields
 * with snprintf.
 */
#include "TankDiagnostics/Core/TimeText.hpp"

#include <cstdio>
#include <ctime>

namespace rf::TimeText {
namespace {

struct Parts {
    std::tm utc{};
    long milliseconds = 0;
};

Parts split(Clock::time_point time) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(time.time_since_epoch()).count();
    // Integer division truncates toward zero, so ms = -1500 gives seconds -1 and fraction -500.
    // The adjustment below turns that into -2 and 500, i.e. 1969-12-31T23:59:58.500.
    auto seconds = static_cast<std::time_t>(ms / 1000);
    long fraction = static_cast<long>(ms % 1000);
    if (fraction < 0) {  // before 1970: floor toward the earlier second
        fraction += 1000;
        --seconds;
    }
    Parts parts;
    // gmtime_r fills the caller's tm. Its tm_year counts from 1900 and tm_mon from 0, hence the
    // +1900 and +1 in every formatter.
    gmtime_r(&seconds, &parts.utc);
    parts.milliseconds = fraction;
    return parts;
}

}  // namespace

std::string iso8601(Clock::time_point time) {
    const auto p = split(time);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", p.utc.tm_year + 1900,
                  p.utc.tm_mon + 1, p.utc.tm_mday, p.utc.tm_hour, p.utc.tm_min, p.utc.tm_sec);
    return text;
}

std::string iso8601Milliseconds(Clock::time_point time) {
    const auto p = split(time);
    char text[48];
    // %03ld pads the remainder to three digits, so 7 ms prints as ".007".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", p.utc.tm_year + 1900,
                  p.utc.tm_mon + 1, p.utc.tm_mday, p.utc.tm_hour, p.utc.tm_min, p.utc.tm_sec,
                  p.milliseconds);
    return text;
}

std::string compactStamp(Clock::time_point time) {
    const auto p = split(time);
    char text[48];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", p.utc.tm_year + 1900,
                  p.utc.tm_mon + 1, p.utc.tm_mday, p.utc.tm_hour, p.utc.tm_min, p.utc.tm_sec);
    return text;
}

}  // namespace rf::TimeText
