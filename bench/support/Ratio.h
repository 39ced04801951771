// Benchmark main that prints, after the usual table, how our code compares with
// a reference on the same input.
//
// Name each benchmark "<case>@<role>[/args]": the role "ours" is our code, any
// other role (a library's name) a comparison. For every case that has both, the
// ratio of ours to each comparison (real time per iteration) is printed; below 1
// means ours is faster.
#pragma once

namespace ztq::bench {

int runWithRatios(int argc, char** argv);

}  // namespace ztq::bench
