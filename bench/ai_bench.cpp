// Tokens per second of the program's generation loop (events into a
// recording sink, the UTF-8 decoder, hiding and stripping), printed beside
// llama.cpp's own decode-and-sample loop on the same tiny model, context
// size, sampler chain and token count.
#include "ai/generation.h"
#include "ai/llama_engine.h"
#include "tests/ai/tiny_model.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <llama.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr std::uint32_t kTokens = 256;
constexpr std::uint32_t kCtx = 4096;
const char* kSystem = "You answer questions about the shop's figures.";
const char* kMessage = "How were sales today?";

struct Loaded {
    std::shared_ptr<qm::ai::Backend> backend;
    std::shared_ptr<qm::ai::Model> model;
};

const Loaded& loaded() {
    static const Loaded l = [] {
        auto path = std::filesystem::temp_directory_path() / ("qm-ai-bench-" + std::to_string(::getpid()) + ".gguf");
        qm::test::write_tiny_model(path, {{"ab", "cd", "ef"}, true});
        Loaded out;
        std::string error;
        out.backend = qm::ai::Backend::init(error);
        if (out.backend) out.model = qm::ai::Model::load(out.backend, path, 0, error);
        std::filesystem::remove(path);
        if (!out.model) {
            std::fprintf(stderr, "bench setup failed: %s\n", error.c_str());
            std::exit(1);
        }
        return out;
    }();
    return l;
}

void BM_ProgramGeneration(benchmark::State& state) {
    const auto& l = loaded();
    qm::ai::GenerationRequest request;
    request.prompt = qm::ai::build_prompt("chatml", kSystem, kMessage);
    request.n_ctx = kCtx;
    request.threads = qm::ai::usable_threads();
    request.max_tokens = kTokens;
    std::atomic<bool> cancel{false};
    std::vector<std::string> events;
    qm::ai::AnswerSink sink{[&](const std::string& t) { events.push_back(t); }, [&] { events.emplace_back(); },
                            [&](const std::string& e) { events.push_back(e); }};
    for (auto _ : state) {
        events.clear();
        if (qm::ai::run_ai_generation(l.model, request, cancel, sink)) state.SkipWithError("generation failed");
        if (events.size() != kTokens + 1) state.SkipWithError("unexpected token count");
    }
    state.counters["tokens/s"] = benchmark::Counter(double(kTokens) * state.iterations(), benchmark::Counter::kIsRate);
}

// llama.cpp alone, the floor under the program's loop: the context, its
// tokens and the sampler chain are made once, outside the timing; each run
// only clears the context's memory and the chain, decodes the prompt and then
// samples, pieces and decodes each token, with the program's thread count.
// Every run must produce all kTokens (an end token would flatter the rate).
void BM_LlamaLoop(benchmark::State& state) {
    llama_model* model = loaded().model->raw();
    const llama_vocab* vocab = llama_model_get_vocab(model);
    const std::string prompt = std::string("<|im_start|>system\n") + kSystem + "<|im_end|>\n<|im_start|>user\n" +
                               kMessage + "<|im_end|>\n<|im_start|>assistant\n";
    const int threads = qm::ai::usable_threads();
    auto params = llama_context_default_params();
    params.n_ctx = kCtx;
    params.n_threads = threads;
    params.n_threads_batch = threads;
    params.no_perf = true;
    llama_context* ctx = llama_init_from_model(model, params);
    std::vector<llama_token> tokens(prompt.size() + 2);
    int n = llama_tokenize(vocab, prompt.data(), static_cast<int32_t>(prompt.size()), tokens.data(),
                           static_cast<int32_t>(tokens.size()), false, true);
    tokens.resize(static_cast<std::size_t>(std::max(0, n)));
    auto chain_params = llama_sampler_chain_default_params();
    chain_params.no_perf = true;
    llama_sampler* chain = llama_sampler_chain_init(chain_params);
    llama_sampler_chain_add(chain, llama_sampler_init_top_k(40));
    llama_sampler_chain_add(chain, llama_sampler_init_top_p(0.95f, 1));
    llama_sampler_chain_add(chain, llama_sampler_init_temp(0.7f));
    llama_sampler_chain_add(chain, llama_sampler_init_dist(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        llama_memory_clear(llama_get_memory(ctx), true);
        llama_sampler_reset(chain);
        std::uint32_t produced = 0;
        if (llama_decode(ctx, llama_batch_get_one(tokens.data(), n)) != 0) state.SkipWithError("prompt decode failed");
        char piece[64];
        for (; produced < kTokens; ++produced) {
            llama_token t = llama_sampler_sample(chain, ctx, -1);
            if (llama_vocab_is_eog(vocab, t)) break;
            bytes += static_cast<std::size_t>(std::max(0, llama_token_to_piece(vocab, t, piece, sizeof piece, 0, true)));
            if (llama_decode(ctx, llama_batch_get_one(&t, 1)) != 0) break;
        }
        if (produced != kTokens) state.SkipWithError("unexpected token count");
        benchmark::DoNotOptimize(bytes);
    }
    llama_sampler_free(chain);
    llama_free(ctx);
    state.counters["tokens/s"] = benchmark::Counter(double(kTokens) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_LlamaLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ProgramGeneration)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qm::bench::RatioReporter reporter({
        // The full run names: the reporter keys its figures by them.
        {"generation loop against llama.cpp's own loop", "BM_ProgramGeneration/min_time:2.000/real_time",
         "BM_LlamaLoop/min_time:2.000/real_time", 1.2},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
