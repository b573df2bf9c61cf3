// The ASCII character classes, tried on every byte: each class holds the bytes its ranges,
// written out here apart from the code, say and no other, and case folding makes exactly the 26
// letter pairs equal, raising changes only the 26 small letters and lowering only the capitals.

#include "Logging/AsciiCharacters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rf {
namespace {

using Ranges = std::vector<std::pair<int, int>>;  // inclusive

bool within(int byte, const Ranges& ranges) {
    for (const auto& [first, last] : ranges) {
        if (byte >= first && byte <= last) return true;
    }
    return false;
}

TEST(AsciiCharacters, EachClassHoldsItsRangesAndNoOtherByte) {
    const struct {
        const char* name;
        bool (*member)(char);
        Ranges ranges;
    } rows[] = {
        {"digit", Ascii::isDigit, {{0x30, 0x39}}},
        {"letter", Ascii::isLetter, {{0x41, 0x5A}, {0x61, 0x7A}}},
        {"letter or digit", Ascii::isLetterOrDigit, {{0x30, 0x39}, {0x41, 0x5A}, {0x61, 0x7A}}},
        {"lower-case hex digit", Ascii::isLowerHexDigit, {{0x30, 0x39}, {0x61, 0x66}}},
        {"hex digit", Ascii::isHexDigit, {{0x30, 0x39}, {0x41, 0x46}, {0x61, 0x66}}},
        {"control", Ascii::isControl, {{0x00, 0x1F}, {0x7F, 0x7F}}},
        {"space", Ascii::isSpace, {{0x09, 0x0D}, {0x20, 0x20}}},
    };
    for (const auto& row : rows) {
        for (int byte = 0; byte < 256; ++byte) {
            EXPECT_EQ(row.member(static_cast<char>(byte)), within(byte, row.ranges))
                << row.name << ", byte 0x" << std::hex << byte;
        }
    }
}

TEST(AsciiCharacters, OneOfHoldsTheMarksGivenAndNoOtherByte) {
    const std::string marks = "!#$%&'*+-.^_`|~";
    for (int byte = 0; byte < 256; ++byte) {
        const bool listed = byte == 0x21 || (byte >= 0x23 && byte <= 0x27) || byte == 0x2A ||
                            byte == 0x2B || byte == 0x2D || byte == 0x2E || byte == 0x5E ||
                            byte == 0x5F || byte == 0x60 || byte == 0x7C || byte == 0x7E;
        EXPECT_EQ(Ascii::isOneOf(static_cast<char>(byte), marks), listed)
            << "byte 0x" << std::hex << byte;
    }
}

// Raising changes a..z alone, each to its own capital, and lowering A..Z alone, each to its
// own small letter; every other byte, those beyond ASCII among them, stays as it is.
TEST(AsciiCharacters, ACaseChangeTurnsEachLetterIntoItsPartnerAndLeavesEveryOtherByte) {
    const struct {
        const char* name;
        char (*change)(char);
        int first;  // the letters it changes, first to last, and by how much
        int last;
        int by;
    } rows[] = {
        {"raising", Ascii::toUpper, 0x61, 0x7A, -0x20},
        {"lowering", Ascii::toLower, 0x41, 0x5A, 0x20},
    };
    for (const auto& row : rows) {
        for (int byte = 0; byte < 256; ++byte) {
            const int changed = byte >= row.first && byte <= row.last ? byte + row.by : byte;
            EXPECT_EQ(static_cast<unsigned char>(row.change(static_cast<char>(byte))), changed)
                << row.name << ", byte 0x" << std::hex << byte;
        }
    }
}

// Only A..Z and a..z fold onto each other, each onto its own partner; every other byte,
// those beyond ASCII among them, equals itself alone.
TEST(AsciiCharacters, CaseFoldingMakesEachLetterEqualItsPartnerAndNothingElse) {
    const auto partners = [](int a, int b) {
        return (a >= 0x41 && a <= 0x5A && b == a + 0x20) ||
               (a >= 0x61 && a <= 0x7A && b == a - 0x20);
    };
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string one(1, static_cast<char>(a));
            const std::string other(1, static_cast<char>(b));
            const bool equal = Ascii::equalIgnoringCase(one, other);
            if (equal != (a == b || partners(a, b))) {
                ADD_FAILURE() << "bytes 0x" << std::hex << a << " and 0x" << b;
            }
        }
    }
    // A view of the first six letters of a longer text: its next byte would match.
    const std::string_view accepts = "Accepts";
    const struct {
        std::string_view a;
        std::string_view b;
        bool equal;
    } rows[] = {
        {"Content-Type", "content-TYPE", true},
        {"", "", true},
        {"Accept", "Accepts", false},
        {"Accepts", "Accept", false},
        {accepts, accepts.substr(0, 6), false},
        {"Accept", "Acceqt", false},
        {"Zz-Aa", "zZ-aA", true},
        {"[", "{", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Ascii::equalIgnoringCase(row.a, row.b), row.equal) << row.a << " / " << row.b;
    }
}

}  // namespace
}  // namespace rf
