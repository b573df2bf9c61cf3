/*
 * Checks one HTTP header field against the token rule for names and the control-character rule for
 * values; isSendable needs both to pass, and refusalLine names the field only when its name passes
 * isName.
 */
#include "TankDiagnostics/Core/HttpHeaderField.hpp"

#include <algorithm>

namespace rf::HttpHeaderField {
namespace {

bool isHeaderTokenCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isHeaderControlCharacter(char c) {
    // The cast keeps bytes from 0x80 up out of the test: read as a signed char, 0xC3 would be
    // negative and fall below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

}  // namespace

bool isName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), isHeaderTokenCharacter);
}

bool isValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(), isHeaderControlCharacter);
}

bool isSendable(std::string_view name, std::string_view value) {
    return isName(name) && isValue(value);
}

std::string refusalLine(std::string_view name) {
    if (!isName(name)) {
        return "Request not sent: a header name holds a character no header name may carry";
    }
    return "Request not sent: the header " + std::string(name) +
           " holds a character no header may carry";
}

}  // namespace rf::HttpHeaderField
