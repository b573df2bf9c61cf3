#pragma once

// The one error of a failed service call, the error of a cancelled call, and the flag through
// which a caller cancels a call that is under way.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "Logging/ErrorDescription.hpp"

namespace rf {

class BackendError final : public std::exception, public SafeLoggable {
public:
    enum class Case { status, transport, invalidResponse };

    static BackendError status(std::int64_t code) { return BackendError(Case::status, code, {}); }
    // The reason is never shown to the user and never logged.
    static BackendError transport(std::string reason) {
        return BackendError(Case::transport, 0, std::move(reason));
    }
    static BackendError invalidResponse() { return BackendError(Case::invalidResponse, 0, {}); }

    Case kind() const { return case_; }
    std::int64_t statusCode() const { return code_; }
    const std::string& reason() const { return reason_; }

    // The text shown to the user.
    std::string errorDescription() const;
    std::string safeDescription() const override { return safe_; }
    const char* what() const noexcept override { return safe_.c_str(); }

    bool operator==(const BackendError& other) const {
        return case_ == other.case_ && code_ == other.code_ && reason_ == other.reason_;
    }

private:
    BackendError(Case kind, std::int64_t code, std::string reason);

    Case case_;
    std::int64_t code_;
    std::string reason_;
    std::string safe_;
};

// Thrown instead of any BackendError when the caller cancelled the call.
class CancellationError final : public std::exception, public SafeLoggable {
public:
    std::string safeDescription() const override { return "CancellationError"; }
    const char* what() const noexcept override { return "CancellationError"; }
};

// Shared between the caller, which may cancel from any thread, and the call, which checks it.
class Cancellation final {
public:
    Cancellation() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true); }
    bool isCancelled() const { return flag_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace rf
