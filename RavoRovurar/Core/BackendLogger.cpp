/*
 * Hands out two loggers, each built once on first use as a function-local static, and formats an
 * error line from a message and an exception's log-safe description.
 */
#include "RavoRovurar/Core/BackendLogger.hpp"

#include <string>

namespace rf {

const BackendLogger& BackendLogger::backend() {
    static const Logger logger(Log::subsystem, "backend");
    static const BackendLogger instance(logger);
    return instance;
}

const BackendLogger& BackendLogger::account() {
    static const Logger logger(Log::subsystem, "account");
    static const BackendLogger instance(logger);
    return instance;
}

void BackendLogger::error(std::string_view message, const std::exception* error) const {
    std::string line(message);
    // The space is added even without an error, so such a line ends in a trailing space.
    line += ' ';
    if (error != nullptr) {
        line += safeLogDescription(*error);
    }
    logger_->write(LogLevel::error, line);
}

}  // namespace rf
