#pragma once

// Helpers shared by the wire tests: byte vectors as hex strings (so a failure prints the
// bytes that differ), and catching a WireError to compare it with the one expected.

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "TankNetworking/Wire/WireError.hpp"

namespace rf {

// Lets gtest print a WireError with its payload; tests only, the log never sees it.
inline void PrintTo(const WireError& error, std::ostream* out) {
    *out << error.what();
    std::visit(
        [out](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, WireError::UnsupportedVersion>) {
                *out << "(" << int(value.version) << ")";
            } else if constexpr (std::is_same_v<T, WireError::UnknownKind>) {
                *out << "(" << int(value.kind) << ")";
            } else if constexpr (std::is_same_v<T, WireError::Malformed>) {
                *out << "(\"" << value.reason << "\")";
            } else if constexpr (std::is_same_v<T, WireError::UnsupportedTankCount>) {
                *out << "(" << value.count << ")";
            }
        },
        error.value());
}

namespace testing {

// "34 12 ff" style, lower case, one space between bytes.
inline std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

// Parses hex digits, ignoring spaces; quoted ASCII can be given as "'RF'".
inline std::vector<std::uint8_t> bytesFromHex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    int pending = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ') {
            continue;
        }
        if (c == '\'') {
            const auto close = text.find('\'', i + 1);
            for (std::size_t k = i + 1; k < close; ++k) {
                bytes.push_back(static_cast<std::uint8_t>(text[k]));
            }
            i = close;
            continue;
        }
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (pending < 0) {
            pending = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(pending * 16 + digit));
            pending = -1;
        }
    }
    EXPECT_EQ(pending, -1) << "odd number of hex digits in " << text;
    return bytes;
}

inline std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a,
                                        const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The WireError that `action` throws, or nothing when it returns normally.
inline std::optional<WireError> wireErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const WireError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace testing
}  // namespace rf
