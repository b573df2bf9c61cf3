#pragma once

// The header fields of an HTTP request, for every request the game makes: the service client's
// and the crash reporter's. libcurl puts a field on the wire exactly as it is given, so a line
// break inside a value would end that field and start another one, written by whoever supplied
// the value (a server's answer, a keyring item). So a field is checked as it is set, the one
// way in, and a field that breaks the rule is never held: a request that needs it is not made.
//
// The rule: a name is an RFC 9110 token (section 5.1), one or more letters, digits and
// "!#$%&'*+-.^_`|~"; a value holds no CR, LF, NUL nor any other control character (C0 or DEL),
// HTAB being the one allowed (section 5.5). Bytes from 0x80 up pass, as the RFC's opaque data.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rf {

class HttpHeaderFields final {
public:
    using Field = std::pair<std::string, std::string>;

    // Replaces the field of the same name (names compare without case), else appends it. A
    // field that breaks the rule is refused: false, and the fields stay as they were.
    [[nodiscard]] bool set(std::string_view name, std::string value);

    std::optional<std::string> value(std::string_view name) const;
    // In the order they were first set.
    const std::vector<Field>& fields() const { return fields_; }
    // These fields but the one of that name.
    HttpHeaderFields without(std::string_view name) const;

    // The one log line of a refused field. It names the field when the name itself is a token,
    // and never shows the value, which is often a secret (a bearer token, a key).
    static std::string refusalLine(std::string_view name);

private:
    std::vector<Field> fields_;
};

}  // namespace rf
