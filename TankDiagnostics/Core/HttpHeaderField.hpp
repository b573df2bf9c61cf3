#pragma once

// What one header field of an HTTP request may hold, for every request the game makes: the
// service client's and the crash reporter's. libcurl puts a field on the wire exactly as it is
// given, so a line break inside a value would end that field and start another one, written by
// whoever supplied the value (a server's answer, a keyring item). A request with a field that
// breaks this rule is never made.

#include <string>
#include <string_view>

namespace rf::HttpHeaderField {

// RFC 9110 section 5.1: a field name is a token, one or more letters, digits and
// "!#$%&'*+-.^_`|~".
bool isName(std::string_view name);

// RFC 9110 section 5.5: a field value holds no CR, LF, NUL nor any other control character
// (C0 or DEL); HTAB is the one allowed. Bytes from 0x80 up pass, as the RFC's opaque data.
bool isValue(std::string_view value);

bool isSendable(std::string_view name, std::string_view value);

// The one log line of a refused field. It names the field when the name itself is a token,
// and never shows the value, which is often a secret (a bearer token, a key).
std::string refusalLine(std::string_view name);

}  // namespace rf::HttpHeaderField
