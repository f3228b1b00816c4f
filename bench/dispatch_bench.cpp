// Command dispatch overhead: matching a name and reading its arguments,
// printed beside a raw baseline measured in the same run.
#include "lib/args.h"
#include "lib/commands.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

const qm::host::Payload kPayload =
    qm::host::Payload::from_json({{"dataB64", "aGVsbG8="}, {"workspace", nullptr}, {"level", 6}});

// Baseline: the cheapest possible lookup, a single comparison against the name.
void BM_RawCompare(benchmark::State& state) {
    const std::string name = "compress_bytes";
    for (auto _ : state) {
        bool same = name.size() == 14 && std::memcmp(name.data(), "compress_bytes", 14) == 0;
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_RawCompare);

void BM_FindCommand(benchmark::State& state) {
    const std::string name = "download_and_stage_snapshot";  // near the end of the table
    for (auto _ : state) benchmark::DoNotOptimize(qm::Dispatcher::find(name));
}
BENCHMARK(BM_FindCommand);

// Baseline: reading the two values straight out of the JSON object.
void BM_RawJsonRead(benchmark::State& state) {
    for (auto _ : state) {
        const auto& j = kPayload.json;
        auto s = j["dataB64"].get<std::string>();
        auto n = j["level"].get<std::uint32_t>();
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_RawJsonRead);

void BM_ReadArgs(benchmark::State& state) {
    const std::vector<qm::ArgSpec> specs{{"dataB64", qm::ArgKind::Text}, {"level", qm::ArgKind::OptWhole}};
    for (auto _ : state) {
        qm::Args args;
        benchmark::DoNotOptimize(qm::read_args("compress_bytes", specs, kPayload, args));
    }
}
BENCHMARK(BM_ReadArgs);

// Prints each measured figure as a ratio against its baseline.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("BM_FindCommand", "BM_RawCompare");
        ratio("BM_ReadArgs", "BM_RawJsonRead");
    }

private:
    void ratio(const std::string& a, const std::string& b) {
        if (times_.count(a) && times_.count(b) && times_[b] > 0)
            std::printf("ratio %s / %s: %.2fx\n", a.c_str(), b.c_str(), times_[a] / times_[b]);
    }
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
