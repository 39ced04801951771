/*
 * Runs the registered benchmarks and turns their times into a comparison table. runWithRatios puts
 * its default flags before the caller's and hands a reporter to the library. During the run the
 * reporter splits each benchmark name into step, role and page and stores one time per successful
 * repetition in a nested map. Once all runs are over, Finalize walks that map and prints the rows,
 * so the table does not depend on the order in which the runs finished.
 */
#include "support/Ratio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ztq::bench {

namespace {

constexpr const char* kOurs = "ours";
constexpr const char* kFloor = "memcpy";

struct Times {
    std::vector<double> ms;  // one entry per repetition

    // Needs at least one entry, as median does. ReportRuns creates a Times only when it adds a
    // time to it.
    double min() const { return *std::min_element(ms.begin(), ms.end()); }
    double median() const {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        // An even count averages the two middle values: 1, 2, 4, 9 gives 3.
        return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
};

// "a/b:1/real_time" -> "b:1": the page arguments without the runner's own tokens.
std::string pageOf(const std::string& args) {
    std::string page;
    size_t from = 0;
    while (from < args.size()) {
        size_t to = args.find('/', from);
        if (to == std::string::npos) {
            to = args.size();
        }
        const std::string token = args.substr(from, to - from);
        // rfind with position 0 tests for a prefix. "band:64/repeats:9/real_time" becomes
        // "band:64", so the same page matches across roles whatever runner options they carry.
        if (!token.empty() && token != "real_time" && token.rfind("repeats:", 0) != 0 &&
            token.rfind("min_time:", 0) != 0 && token.rfind("iterations:", 0) != 0) {
            page += (page.empty() ? "" : " ") + token;
        }
        // After the last token this is one past the end, which stops the loop.
        from = to + 1;
    }
    return page.empty() ? "-" : page;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Filters what the console shows and collects times on the way. Of repeated runs the console
    // gets just the median and cv lines, while each repetition's own time goes into the map.
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median" || run.aggregate_name == "cv") {
                    shown.push_back(run);
                }
                continue;
            }
            // A lone repetition is passed on itself, since no median line would stand in for it.
            if (runs.size() == 1) {
                shown.push_back(run);
            }
            // A failed run has no usable time and would distort the minimum.
            if (run.error_occurred || run.iterations == 0) {
                continue;
            }
            const std::string name = run.benchmark_name();
            const auto at = name.find('@');
            if (at == std::string::npos) {
                continue;
            }
            const auto slash = name.find('/', at);
            // "Extent@ours/band:64" gives the role "ours" and the arguments "band:64". Without a
            // slash the role runs to the end of the name.
            const std::string role = name.substr(at + 1, slash == std::string::npos ? slash : slash - at - 1);
            const std::string args = slash == std::string::npos ? "" : name.substr(slash + 1);
            const auto key = std::make_pair(name.substr(0, at), pageOf(args));
            // The adjusted time is per iteration in the run's own unit. Dividing by the units per
            // second gives seconds: 2500 us / 1e6 x 1e3 = 2.5 ms.
            const double ms =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            m_times[key][role].ms.push_back(ms);
        }
        ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n");
        for (const auto& [key, roles] : m_times) {
            const auto ours = roles.find(kOurs);
            // Without our own time there is nothing to compare, so the step gets no rows.
            if (ours == roles.end()) {
                continue;
            }
            const auto found = roles.find(kFloor);
            const Times* floor = found == roles.end() ? nullptr : &found->second;
            // The plain copy gets a row of its own only when the step has no other comparison;
            // otherwise it appears just in the floor columns.
            bool peers = false;
            for (const auto& [role, times] : roles) {
                peers |= role != kOurs && role != kFloor;
            }
            for (const auto& [role, times] : roles) {
                if (role == kOurs || (role == kFloor && peers)) {
                    continue;
                }
                row(key.first, key.second, ours->second, role, &times, floor);
            }
            // Our code alone still gets a row, with dashes for the missing comparison.
            if (roles.size() == 1) {
                row(key.first, key.second, ours->second, "-", nullptr, floor);
            }
        }
        std::fflush(stdout);
    }

private:
    using Roles = std::map<std::string, Times>;

    static void row(const std::string& step, const std::string& page, const Times& ours,
                    const std::string& peer, const Times* theirs, const Times* floor) {
        std::printf("| %s | %s | %.3f | %.3f | %s |", step.c_str(), page.c_str(), ours.min(), ours.median(),
                    peer.c_str());
        if (theirs != nullptr) {
            // Ours is the numerator: 2 ms against 4 ms prints 0.50.
            std::printf(" %.3f | %.3f | %.2f | %.2f |", theirs->min(), theirs->median(),
                        ours.min() / theirs->min(), ours.median() / theirs->median());
        } else {
            std::printf(" - | - | - | - |");
        }
        if (floor != nullptr) {
            std::printf(" %.1f | %.1f |\n", ours.min() / floor->min(), ours.median() / floor->median());
        } else {
            std::printf(" - | - |\n");
        }
    }

    // Sorted by step, then page, then role, which gives the rows a stable order under random
    // interleaving.
    std::map<std::pair<std::string, std::string>, Roles> m_times;
};

}  // namespace

int runWithRatios(int argc, char** argv) {
    // Defaults first: flags given on the command line come later and win.
    std::string repetitions = "--benchmark_repetitions=" + std::to_string(kRepetitions);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string minTime = "--benchmark_min_time=0.05";
    // These pointers refer to the local strings' buffers, which must stay alive and unchanged
    // while the library parses them.
    std::vector<char*> args{argv[0], repetitions.data(), interleave.data(), minTime.data()};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    // Added after the count is taken, so the list ends in a null like argv without counting it as
    // an argument.
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

void copyFloor(benchmark::State& state, size_t bytes) {
    // Filling both buffers here touches their memory before timing starts.
    std::vector<unsigned char> src(bytes, 0x5a);
    std::vector<unsigned char> dst(bytes, 0);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        // Together with ClobberMemory this makes the copied bytes count as used; otherwise the
        // compiler could drop the copy.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void pipelineBands(benchmark::internal::Benchmark* b) {
    b->ArgName("band")->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
}

}  // namespace ztq::bench
