#pragma once

// The ASCII character classes that the rules of what goes into a request (header fields, URLs,
// tokens, the crash endpoint, the machine's identifier) are written in, and the one change of
// an ASCII letter's case for every module (a language tag, a TXT record's keys, the stroke
// font's capitals, a key's symbol). Unlike <cctype> these never depend on the locale, and a
// byte of a UTF-8 sequence (0x80 and up) is in no class and keeps its case.

#include <cstddef>
#include <string_view>

namespace rf::Ascii {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr bool isLetterOrDigit(char c) { return isLetter(c) || isDigit(c); }

constexpr bool isLowerHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

constexpr bool isHexDigit(char c) { return isLowerHexDigit(c) || (c >= 'A' && c <= 'F'); }

// The white space of the C locale: space, tab, line feed, vertical tab, form feed and carriage
// return.
constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A lowercase letter raised; any other byte as it is.
constexpr char toUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// A capital lowered; any other byte as it is.
constexpr char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// C0 and DEL.
constexpr bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// One of `marks`, a list of printable characters.
constexpr bool isOneOf(char c, std::string_view marks) {
    return marks.find(c) != std::string_view::npos;
}

// The same text but for the case of its letters.
constexpr bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (toLower(a[i]) != toLower(b[i])) return false;
    }
    return true;
}

}  // namespace rf::Ascii
