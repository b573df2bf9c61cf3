#pragma once

// Heap allocations of the whole benchmark binary, counted by its replaced global
// operator new (AllocationCounting.cpp, linked into a bench by rf_add_bench's
// COUNT_ALLOCATIONS).

#include <benchmark/benchmark.h>

namespace rf::bench {

// Allocations since the program started.
long long allocationCount();

// Allocations made while `work` runs.
template <typename Work>
long long allocationsDuring(Work&& work) {
    const long long before = allocationCount();
    work();
    return allocationCount() - before;
}

// Counts allocations over a whole timed loop and reports them per iteration as
// "allocs/op".
class AllocationCounter final {
public:
    explicit AllocationCounter(benchmark::State& state)
        : state_(state), start_(allocationCount()) {}
    ~AllocationCounter() {
        state_.counters["allocs/op"] = benchmark::Counter(
            static_cast<double>(allocationCount() - start_), benchmark::Counter::kAvgIterations);
    }
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

private:
    benchmark::State& state_;
    long long start_;
};

}  // namespace rf::bench
