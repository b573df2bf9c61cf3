/*
 * Builds a BackendError's log-safe text once at construction and its user-facing message on each
 * call, both chosen by the error's case.
 */
#include "RavoRovurar/Core/BackendError.hpp"

namespace rf {

BackendError::BackendError(Case kind, std::int64_t code, std::string reason)
    : case_(kind), code_(code), reason_(std::move(reason)) {
    switch (case_) {
    case Case::status:
        // Only the status case carries its code into the safe text; for example, status 404 gives
        // BackendError.status(404).
        safe_ = "BackendError.status(" + std::to_string(code_) + ")";
        break;
    case Case::transport:
        safe_ = "BackendError.transport";
        break;
    case Case::invalidResponse:
        safe_ = "BackendError.invalidResponse";
        break;
    }
}

std::string BackendError::errorDescription() const {
    switch (case_) {
    case Case::status:
        // Codes without their own message fall to the default, so 500 reads as a general failure
        // ending in (HTTP 500).
        switch (code_) {
        case 401:
            return "Your sign-in expired. Sign in with Apple again.";
        case 403:
            return "This is not available for this version of Rumblefield.";
        case 413:
            return "The log archive is too large to send. Choose a shorter timeframe and try "
                   "again.";
        case 429:
            return "Too many requests. Wait a little and try again.";
        case 503:
            return "The Rumblefield service is not available right now. Try again later.";
        default:
            return "The Rumblefield service could not complete the request (HTTP " +
                   std::to_string(code_) + ").";
        }
    case Case::transport:
        return "The service cannot be reached. You can continue to play offline.";
    case Case::invalidResponse:
        return "The Rumblefield service gave an answer this version does not understand.";
    }
    // Reached only when case_ holds a value outside the three listed cases, and then the message
    // is empty.
    return {};
}

}  // namespace rf
