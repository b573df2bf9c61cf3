#pragma once

// What the service client's suites check of the raw requests a listener on loopback recorded
// and of the log, for a value a server or a stored item handed back.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "tests/support/HostileTokens.hpp"
#include "tests/support/RawHttpRecorder.hpp"

namespace rf::test {

// No header line of any request starts with what followed a line break in the value, nor with
// the value itself.
inline void expectNoLineStartsFrom(const std::vector<std::string>& requests,
                                   const testing_support::HostileToken& row) {
    for (const auto& request : requests) {
        for (const auto& line : RawHttpRecorder::headerLines(request)) {
            EXPECT_FALSE(line.starts_with(testing_support::injectedHeader)) << line;
            EXPECT_FALSE(line.starts_with(row.value)) << line;
        }
    }
}

// The header lines of a request that start with "name:".
inline std::vector<std::string> headerLinesNamed(const std::string& request,
                                                 const std::string& name) {
    std::vector<std::string> found;
    for (const auto& line : RawHttpRecorder::headerLines(request)) {
        if (line.starts_with(name + ":")) found.push_back(line);
    }
    return found;
}

// The request carries exactly one "Authorization" line, the bearer token given.
inline void expectBearerLine(const std::string& request, const std::string& token) {
    EXPECT_EQ(headerLinesNamed(request, "Authorization"),
              std::vector<std::string>{"Authorization: Bearer " + token});
}

// Every line holds no control character and nothing of the value.
inline void expectCleanLog(const LogCapture& capture, const testing_support::HostileToken& row) {
    for (const auto& entry : capture.entries()) {
        EXPECT_EQ(entry.message.find(row.value), std::string::npos) << entry.message;
        EXPECT_EQ(entry.message.find(testing_support::injectedHeader), std::string::npos)
            << entry.message;
        for (const char c : entry.message) {
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << entry.message;
        }
    }
}

}  // namespace rf::test
