#pragma once

// An always-on check for broken internal assumptions: unlike assert it stays in release
// builds, because a world that breaks its invariants must not go on being stepped and sent.

#include <cstdio>
#include <cstdlib>

#define RF_PRECONDITION(cond, message)                                \
    do {                                                              \
        if (!(cond)) {                                                \
            std::fputs("Precondition failed: " message "\n", stderr); \
            std::abort();                                             \
        }                                                             \
    } while (false)
