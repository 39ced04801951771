#include "support/Ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace ztq::bench {

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) {
                continue;
            }
            const std::string name = run.benchmark_name();
            const auto at = name.find('@');
            if (at == std::string::npos) {
                continue;
            }
            const auto end = name.find('/', at);
            const std::string role = name.substr(at + 1, end == std::string::npos ? end : end - at - 1);
            const std::string key = name.substr(0, at) + (end == std::string::npos ? "" : name.substr(end));
            m_times[key][role] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [key, roles] : m_times) {
            const auto ours = roles.find("ours");
            if (ours == roles.end()) {
                continue;
            }
            for (const auto& [role, time] : roles) {
                if (role != "ours" && time > 0) {
                    std::printf("ratio %-48s ours/%-16s %.3f\n", key.c_str(), role.c_str(), ours->second / time);
                }
            }
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, std::map<std::string, double>> m_times;
};

}  // namespace

int runWithRatios(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace ztq::bench
