#pragma once

// A broken internal assumption stops the process, in every build type: unlike assert, this
// check is never compiled out.

#include <cstdio>
#include <cstdlib>

#define RF_PRECONDITION(cond, message)                  \
    do {                                                \
        if (!(cond)) {                                  \
            std::fputs(message "\n", stderr);           \
            std::abort();                               \
        }                                               \
    } while (false)
