// Benchmark main that runs our code and its comparisons interleaved and repeated,
// and prints how they compare on the same input.
//
// Name each benchmark "<step>@<role>[/args]": the role "ours" is our code, the
// role "memcpy" a plain copy of the step's input bytes (the floor no step that
// reads its input can go below), any other role (a library's name) a comparison.
// The arguments name the page. Unless the command line says otherwise, every
// benchmark runs kRepetitions times in random order with the others, so a load
// change on the machine hits both sides alike.
//
// After the usual output a table gives, for every step and page, the minimum and
// the median over the repetitions of ours and of each comparison (real time per
// iteration, ms), their ratio (min over min, median over median; below 1 means
// ours is faster) and ours over the memcpy floor. Its rows start with "| " so
// that scripts/bench can gather the rows of every program into one table.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

namespace ztq::bench {

inline constexpr int kRepetitions = 9;

int runWithRatios(int argc, char** argv);

// Times a memcpy of `bytes` bytes between two buffers kept across iterations.
void copyFloor(benchmark::State& state, size_t bytes);

// The band heights the page pipeline feeds (64 and 256 lines) as the argument
// "band", times in milliseconds.
void pipelineBands(benchmark::internal::Benchmark* b);

}  // namespace ztq::bench
