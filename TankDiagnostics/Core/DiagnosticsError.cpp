/*
 * Maps each error case to the fixed text "DiagnosticsError.<case>", shared by safeDescription and
 * what().
 */
#include "TankDiagnostics/Core/DiagnosticsError.hpp"

namespace rf {
namespace {

const char* text(DiagnosticsError::Case value) {
    switch (value) {
    case DiagnosticsError::Case::busy:
        return "DiagnosticsError.busy";
    case DiagnosticsError::Case::logStoreUnavailable:
        return "DiagnosticsError.logStoreUnavailable";
    case DiagnosticsError::Case::archiveWriteFailed:
        return "DiagnosticsError.archiveWriteFailed";
    case DiagnosticsError::Case::archiveReadFailed:
        return "DiagnosticsError.archiveReadFailed";
    case DiagnosticsError::Case::archiveDeleteFailed:
        return "DiagnosticsError.archiveDeleteFailed";
    case DiagnosticsError::Case::testError:
        return "DiagnosticsError.testError";
    }
    // Reached only for a value outside the listed cases.
    return "DiagnosticsError";
}

}  // namespace

std::string DiagnosticsError::safeDescription() const { return text(case_); }

// Returns a string literal, so the pointer stays valid after the error object is gone.
const char* DiagnosticsError::what() const noexcept { return text(case_); }

}  // namespace rf
