#pragma once

// The ways an address can name 127.0.0.1 that libcurl reaches as the loopback: each spelling
// of the host, written into an address with a port, reaches a listener on 127.0.0.1 (a name
// under localhost tries 127.0.0.1 first). The HTTP clients' tests send through each with a
// proxy named in the environment, which must see none of them.

namespace rf::testing_support {

struct LoopbackSpelling {
    const char* host;
    const char* why;
};

inline constexpr LoopbackSpelling loopbackSpellings[] = {
    {"127.0.0.1", "IPv4's loopback"},
    {"localhost", "the name libcurl answers itself"},
    {"rf.localhost", "a name under localhost"},
    {"127.1", "two parts, which libcurl reads as 127.0.0.1"},
    {"0x7f.0.0.1", "hexadecimal"},
    {"2130706433", "one decimal number"},
    {"[::ffff:127.0.0.1]", "mapped into IPv6"},
    {"[::ffff:7f00:1]", "mapped into IPv6, in hexadecimal"},
    {"[0:0:0:0:0:ffff:7f00:1]", "mapped into IPv6, written long"},
};

}  // namespace rf::testing_support
