#pragma once

// The one error type of the diagnostics area: the log source and the exporter throw it, and
// the crash reporter's test report captures one of its cases. No case carries a value, so the
// log text is always the type name and the case name.

#include <exception>
#include <string>

#include "Logging/ErrorDescription.hpp"

namespace rf {

class DiagnosticsError final : public std::exception, public SafeLoggable {
public:
    // In declaration order.
    enum class Case {
        busy,
        logStoreUnavailable,
        archiveWriteFailed,
        archiveReadFailed,
        archiveDeleteFailed,
        testError,
    };

    explicit DiagnosticsError(Case value) : case_(value) {}

    static DiagnosticsError busy() { return DiagnosticsError(Case::busy); }
    static DiagnosticsError logStoreUnavailable() {
        return DiagnosticsError(Case::logStoreUnavailable);
    }
    static DiagnosticsError archiveWriteFailed() {
        return DiagnosticsError(Case::archiveWriteFailed);
    }
    static DiagnosticsError archiveReadFailed() {
        return DiagnosticsError(Case::archiveReadFailed);
    }
    static DiagnosticsError archiveDeleteFailed() {
        return DiagnosticsError(Case::archiveDeleteFailed);
    }
    static DiagnosticsError testError() { return DiagnosticsError(Case::testError); }

    Case errorCase() const { return case_; }

    std::string safeDescription() const override;
    // The log-safe text, never anything else.
    const char* what() const noexcept override;

    bool operator==(const DiagnosticsError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

}  // namespace rf
