/*
 * Writes at most one line per interval and counts the rest, which are dropped.
 */
#include "TankNetworking/Sockets/RateLimitedLog.hpp"

namespace rf {

void RateLimitedLog::report(double now, const std::string& line) {
    if (!mayWrite(now)) {
        heldBack_ += 1;
        return;
    }
    if (heldBack_ > 0) {
        // The count rides on the next line that goes out, then starts again from zero.
        logger_->notice("{} ({} more not logged)", line, heldBack_);
    } else {
        logger_->notice("{}", line);
    }
    lastWritten_ = now;
    heldBack_ = 0;
}

void RateLimitedLog::flush(double now) {
    if (heldBack_ == 0 || !mayWrite(now)) {
        return;
    }
    // Only the count goes out, since refused lines are never stored.
    logger_->notice("{} more refused connections not logged", heldBack_);
    lastWritten_ = now;
    heldBack_ = 0;
}

}  // namespace rf
