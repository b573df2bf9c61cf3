#pragma once

// The loggers of the service client and the account side: one message per line, every value
// public, and a failure only ever as its log-safe description.

#include <exception>
#include <string_view>

#include "Logging/Log.hpp"

namespace rf {

class BackendLogger final {
public:
    explicit BackendLogger(const Logger& logger) : logger_(&logger) {}

    // Category "backend": the request client and the device identity.
    static const BackendLogger& backend();
    // Category "account": keychain items, account stores and the account model.
    static const BackendLogger& account();

    void debug(std::string_view message) const { logger_->write(LogLevel::debug, message); }
    void info(std::string_view message) const { logger_->write(LogLevel::info, message); }
    void notice(std::string_view message) const { logger_->write(LogLevel::notice, message); }
    void error(std::string_view message) const { logger_->write(LogLevel::error, message); }
    // The message, one space, then the error's log-safe description (empty without an error).
    void error(std::string_view message, const std::exception* error) const;

private:
    const Logger* logger_;
};

}  // namespace rf
