#pragma once

// Values a server's answer or a stored item can hand back where the game puts a bearer token
// (or another value) into a request's header, each with what may become of it. Every row that
// breaks a line carries the same header line, "X-Injected: ...", that it would start; a request
// of the game must never hold a line that starts with it. The rows after the line breakers hold
// one character out of place each, with nothing else a rule would refuse, so that each
// character is tried alone: none is a token, and cleaning the value as received text (which
// drops control and direction characters) must not make one of it.

#include <string>
#include <vector>

namespace rf::testing_support {

inline constexpr const char* injectedHeader = "X-Injected";

struct HostileToken {
    const char* why;
    std::string value;
    bool headerSafe;  // holds no character a header may not carry
    bool wellFormed;  // the shape of the session tokens the app makes
};

inline std::vector<HostileToken> hostileTokens() {
    return {
        {"CR LF ends the line and starts another", "tok\r\nX-Injected: token", false, false},
        {"a lone LF, a line break to many servers", "tok\nX-Injected: token", false, false},
        {"a lone CR, a line break to some servers", "tok\rX-Injected: token", false, false},
        {"NUL ends the text that libcurl is handed", std::string("tok\0X-Injected: token", 21),
         false, false},
        {"ESC starts a terminal's control sequence", "tok\x1B[2JX-Injected: token", false, false},
        {"DEL", "tok\x7FX-Injected: token", false, false},
        {"US, a control character that is no line break", "tok\x1FX-Injected: token", false, false},
        {"a space inside: one header line, but no token", "tok X-Injected: token", true, false},
        {"a space alone", "tok en", true, false},
        {"SOH alone", "abc\x01-def", false, false},
        {"HTAB alone: a header may carry it, a token not", "abc\tdef", true, false},
        {"U+202E, a direction override, alone", "abc\u202Edef", true, false},
        {"10,000 characters of the token alphabet", std::string(10000, 'A'), true, false},
        {"a valid token", "ValidToken-0123456789_abcdefghijklmnopqrstu", true, true},
    };
}

}  // namespace rf::testing_support
