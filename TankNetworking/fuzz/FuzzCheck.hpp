#pragma once

// What the fuzz targets share: a failed expectation stops the run as a finding.

#include <cstdio>
#include <cstdlib>

#define RF_FUZZ_EXPECT(cond)                                              \
    do {                                                                  \
        if (!(cond)) {                                                    \
            std::fprintf(stderr, "Fuzz expectation failed: %s\n", #cond); \
            std::abort();                                                 \
        }                                                                 \
    } while (false)
