#pragma once

// Values a server's answer or a stored item can hand back where the game puts a bearer token
// (or another value) into a request's header, each with what may become of it. Every hostile
// row carries the same header line, "X-Injected: ...", that a value which breaks a line would
// start; a request of the game must never hold a line that starts with it.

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
        {"a space inside: one header line, but no token", "tok X-Injected: token", true, false},
        {"10,000 characters of the token alphabet", std::string(10000, 'A'), true, false},
        {"a valid token", "ValidToken-0123456789_abcdefghijklmnopqrstu", true, true},
    };
}

}  // namespace rf::testing_support
