#pragma once

// Google Benchmark's usual steps, for a benchmark program with a main of its
// own.
#include <benchmark/benchmark.h>

namespace morvint::bench
{

inline int runRegisteredBenchmarks (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace morvint::bench
