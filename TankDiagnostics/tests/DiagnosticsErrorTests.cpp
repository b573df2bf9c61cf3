/*
 * Checks that each DiagnosticsError case gives the same "DiagnosticsError.<case>" text through
 * safeDescription, Log::describe and what(), and that two errors compare equal exactly when their
 * cases match.
 */
#include "TankDiagnostics/Core/DiagnosticsError.hpp"

#include <gtest/gtest.h>

#include "Logging/Log.hpp"

namespace rf {
namespace {

TEST(DiagnosticsError, LogTextIsTheTypeAndCaseNameOnly) {
    const struct {
        DiagnosticsError error;
        const char* text;
    } cases[] = {
        {DiagnosticsError::busy(), "DiagnosticsError.busy"},
        {DiagnosticsError::logStoreUnavailable(), "DiagnosticsError.logStoreUnavailable"},
        {DiagnosticsError::archiveWriteFailed(), "DiagnosticsError.archiveWriteFailed"},
        {DiagnosticsError::archiveReadFailed(), "DiagnosticsError.archiveReadFailed"},
        {DiagnosticsError::archiveDeleteFailed(), "DiagnosticsError.archiveDeleteFailed"},
        {DiagnosticsError::testError(), "DiagnosticsError.testError"},
    };
    // All three texts must agree, so whichever path logs or rethrows an error shows only the type
    // and case name.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.safeDescription(), c.text);
        EXPECT_EQ(Log::describe(c.error), c.text);
        EXPECT_STREQ(c.error.what(), c.text);
    }
    EXPECT_EQ(DiagnosticsError::busy(), DiagnosticsError(DiagnosticsError::Case::busy));
    EXPECT_FALSE(DiagnosticsError::busy() == DiagnosticsError::testError());
}

}  // namespace
}  // namespace rf
