#pragma once

// Lines about refused peers, at most one per interval: a peer that opens connections in a
// loop must not flood the log. What is held back is counted and reported with the next
// line that goes out, or by flush() once the interval has passed.

#include <cstdint>
#include <optional>
#include <string>

#include "Logging/Log.hpp"
#include "TankNetworking/Sockets/SocketsLayer.hpp"

namespace rf {

class RateLimitedLog final {
public:
    // `interval` in seconds of the clock that report() and flush() are given.
    RateLimitedLog(const Logger& logger, double interval) : logger_(&logger), interval_(interval) {}

    void report(double now, const std::string& line);
    void flush(double now);

    std::int64_t heldBack() const { return heldBack_; }

private:
    bool mayWrite(double now) const { return !lastWritten_ || now - *lastWritten_ >= interval_; }

    const Logger* logger_;
    double interval_;
    std::optional<double> lastWritten_;
    std::int64_t heldBack_ = 0;
};

}  // namespace rf
