#pragma once
// A console reporter that also prints each measured figure as a ratio against
// its baseline from the same run, with the target when there is one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qm::bench {

struct Ratio {
    std::string label;     // how the figure is named in the output
    std::string measured;  // benchmark name
    std::string baseline;  // benchmark name
    double target = 0;     // "within N×"; 0 for none
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& q : ratios_) {
            if (!times_.count(q.measured) || !times_.count(q.baseline) || times_[q.baseline] <= 0) continue;
            const double r = times_[q.measured] / times_[q.baseline];
            if (q.target > 0)
                std::printf("ratio %s: %s / %s = %.3gx (target within %gx: %s)\n", q.label.c_str(), q.measured.c_str(),
                            q.baseline.c_str(), r, q.target, r <= q.target ? "met" : "NOT met");
            else
                std::printf("ratio %s: %s / %s = %.3gx\n", q.label.c_str(), q.measured.c_str(), q.baseline.c_str(), r);
        }
    }

private:
    std::vector<Ratio> ratios_;
    std::map<std::string, double> times_;
};

}  // namespace qm::bench
