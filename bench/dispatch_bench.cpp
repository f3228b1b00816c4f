// Command dispatch overhead: matching a name and reading its arguments,
// printed beside what every call of a page pays in the same run, the round
// trip of the do-nothing command through the loopback transport, and the
// reading beside the same values read by hand; and the window's 1 MB upload
// message read straight into bytes beside the general JSON parse of it.
#include "host/call_json.h"
#include "lib/args.h"
#include "lib/commands.h"

#include "loopback.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

namespace {

const qm::host::Payload kPayload =
    qm::host::Payload::from_json({{"dataB64", "aGVsbG8="}, {"workspace", nullptr}, {"level", 6}});

// Baseline: a call that does nothing, from a native keep-alive client, the
// least any command costs a page.
void BM_DoNothingRoundTrip(benchmark::State& state) {
    qm::bench::Loopback loop;
    loop.start();
    qm::bench::LoopbackClient client(loop);
    for (auto _ : state) benchmark::DoNotOptimize(client.post(qm::bench::kDoNothing, "{}"));
}
BENCHMARK(BM_DoNothingRoundTrip)->UseRealTime();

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

// The window's message for a 1 MB upload, as the page writes it.
const std::string& upload_message() {
    static const std::string text = [] {
        std::string t = R"({"cmd":"save_upload","bytes":[)";
        for (int i = 0; i < (1 << 20); ++i) t += (i ? "," : "") + std::to_string(static_cast<unsigned>(i) * 7919u % 256u);
        return t + "]}";
    }();
    return text;
}

// Baseline: the general parse and the copy into bytes the window transport made.
void BM_ByteListGeneralParse(benchmark::State& state) {
    for (auto _ : state) {
        auto parsed = qm::host::parse_call_text(upload_message(), 1);
        std::vector<std::uint8_t> bytes;
        for (const auto& b : parsed.value["bytes"]) bytes.push_back(b.get<std::uint8_t>());
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ByteListGeneralParse)->Unit(benchmark::kMillisecond);

void BM_ByteListFastRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qm::host::parse_bytes_call(upload_message()));
}
BENCHMARK(BM_ByteListFastRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qm::bench::RatioReporter reporter({
        {"name matching against a do-nothing round trip", "BM_FindCommand", "BM_DoNothingRoundTrip/real_time"},
        {"argument reading against a do-nothing round trip", "BM_ReadArgs", "BM_DoNothingRoundTrip/real_time"},
        {"argument reading", "BM_ReadArgs", "BM_RawJsonRead"},
        {"a 1 MB byte list from the window, read straight into bytes", "BM_ByteListFastRead", "BM_ByteListGeneralParse"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
