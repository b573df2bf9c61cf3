#pragma once

// The exponential the sound synthesis needs, in single precision, with the same bits on
// every machine and compiler: evaluated from IEEE basic operations in double precision and
// rounded once to float (correctly rounded). The C library's expf may differ in its last
// bit between CPUs and code paths, which would change the synthesised samples.

namespace rf::synth {

// e^x, correctly rounded to float. A NaN gives NaN; large arguments give infinity or 0.
float exp(float x);

}  // namespace rf::synth
