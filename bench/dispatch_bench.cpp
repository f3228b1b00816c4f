// Command dispatch overhead: matching a name and reading its arguments,
// printed beside a raw baseline measured in the same run.
#include "lib/args.h"
#include "lib/commands.h"

#include "ratio_reporter.h"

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


}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qm::bench::RatioReporter reporter({
        {"name matching", "BM_FindCommand", "BM_RawCompare"},
        {"argument reading", "BM_ReadArgs", "BM_RawJsonRead"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
