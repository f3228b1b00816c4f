/*
 * Connects the local model's command names to their bodies, which read their arguments from the
 * command context and answer with an Outcome. Loading, generating and downloading run on the
 * blocking pool, while the small commands answer directly. The bodies share one AiState:
 * load_model stores the model, backend, prompt format and context size there, and run_query takes
 * them from it, so a query needs a successful load first. Answer pieces and download events reach
 * the page through the bridge while the command is still running.
 */
#include "ai/ai_commands.h"

#include "ai/generation.h"
#include "ai/llama_engine.h"
#include "ai/model_files.h"
#include "ai/system_info.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

namespace qm {

namespace {
using ai::check_tier;

std::string text_arg(const CommandContext& ctx, std::string_view key) { return ctx.args[key].get<std::string>(); }

// A business's own copy of the model hub (and the tests' fake host): with
// QUILLMER_MODEL_MIRROR set to an http(s) origin, an address at the hub is
// fetched from the mirror at the same path. Other addresses are left alone.
constexpr std::string_view kModelHub = "https://huggingface.co/";

std::string mirrored(std::string url) {
    const char* mirror = std::getenv("QUILLMER_MODEL_MIRROR");
    // An empty variable counts as unset. The hub prefix ends in a slash, so a host whose name
    // merely begins like the hub's is left alone.
    if (mirror == nullptr || *mirror == '\0' || url.rfind(kModelHub, 0) != 0) return url;
    std::string base(mirror);
    while (!base.empty() && base.back() == '/') base.pop_back();
    // The prefix cut off here includes its slash, so one is put back: a mirror given with or
    // without slashes at its end yields the same address.
    return base + "/" + url.substr(kModelHub.size());
}

// The browser tests' pace: with QUILLMER_AI_TOKEN_PAUSE_MS set, a generation
// waits that long after each piece it sends, so a test can stop an answer
// that is certainly still streaming. Unset, nothing waits.
std::chrono::milliseconds token_pause() {
    const char* text = std::getenv("QUILLMER_AI_TOKEN_PAUSE_MS");
    if (text == nullptr || *text == '\0') return std::chrono::milliseconds(0);
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    // Trailing text makes the whole value invalid: "50" waits 50 ms, "50ms" not at all.
    if (*end != '\0' || ms <= 0) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::min(ms, 10'000L));
}

// The copy is made before the lock is released. For a shared_ptr that copy also keeps the object
// alive when another command replaces the one in the state.
template <typename T>
T read_locked(std::mutex& m, const T& v) {
    std::lock_guard lock(m);
    return v;
}

// Runs heavy work on the blocking pool; an abnormal end becomes its text.
template <typename F>
Outcome on_blocking_pool(App& app, F&& fn) {
    // Answers with the work's own Outcome, so the caller waits for it; that is why the lambdas
    // passed in may capture the caller's locals by reference.
    try {
        return app.runtime->run_blocking(std::forward<F>(fn));
    } catch (const std::exception& e) {
        return Outcome::error(std::string("The worker thread failed: ") + e.what());
    }
}

Outcome load_model(CommandContext& ctx) {
    auto& state = ctx.app.states.get<AiState>();
    const std::string tier = text_arg(ctx, "tier");
    // Checked before the state is touched: an unknown tier leaves the loaded model in place.
    if (auto e = check_tier(tier)) return Outcome::error(*e);
    {
        // Declared outside the lock's scope, so that a last reference is released after
        // model_mutex is free. The old model is let go before the new one loads, so the state does
        // not hold two at once; a running query keeps its own reference.
        std::shared_ptr<ai::Model> dropped;
        {
            std::lock_guard lock(state.model_mutex);
            dropped = std::move(state.model);
        }
    }
    {
        // From here on no tier counts as loaded, and it stays so if the file is missing or the
        // load fails.
        std::lock_guard lock(state.loaded_tier_mutex);
        state.loaded_tier.reset();
    }
    const auto path = ai::model_file_path(ctx.app.data_dir, tier);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Outcome::error("Model '" + tier + "' not downloaded yet.");
    // Capped at the largest 32-bit signed value before the cast, so that 3000000000 becomes
    // 2147483647 and not a negative number.
    const auto gpu_layers = static_cast<std::int32_t>(
        std::min<std::uint64_t>(ctx.args.has("nGpuLayers") ? ctx.args["nGpuLayers"].get<std::uint64_t>() : 0, 2147483647));
    // 4096 when not given, and never below 512: a request for 100 gets 512.
    const auto n_ctx =
        std::max<std::uint32_t>(ctx.args.has("nCtx") ? ctx.args["nCtx"].get<std::uint32_t>() : 4096, 512);
    auto backend = read_locked(state.backend_mutex, state.backend);

    std::shared_ptr<ai::Backend> new_backend;
    std::shared_ptr<ai::Model> model;
    std::string error;
    // The work fills only locals; the state is written after it has succeeded.
    Outcome out = on_blocking_pool(ctx.app, [&]() -> Outcome {
        if (!backend) {
            new_backend = ai::Backend::init(error);
            if (!new_backend) return Outcome::error(error);
            backend = new_backend;
        }
        model = ai::Model::load(backend, path, gpu_layers, error);
        if (!model) return Outcome::error(error);
        return Outcome::of(nullptr);
    });
    // A backend started in a failed attempt is not stored either, so the next load starts one
    // again.
    if (!out.ok) return out;
    if (new_backend) {
        std::lock_guard lock(state.backend_mutex);
        state.backend = new_backend;
    }
    {
        std::lock_guard lock(state.model_mutex);
        state.model = model;
    }
    {
        std::lock_guard lock(state.loaded_tier_mutex);
        state.loaded_tier = tier;
    }
    {
        std::lock_guard lock(state.prompt_format_mutex);
        state.prompt_format = text_arg(ctx, "promptFormat");
    }
    {
        // Only remembered here: the load itself takes no context size, run_query passes it along
        // with each request.
        std::lock_guard lock(state.n_ctx_mutex);
        state.n_ctx = n_ctx;
    }
    return Outcome::of(nullptr);
}

Outcome run_query(CommandContext& ctx) {
    auto& state = ctx.app.states.get<AiState>();
    // Own references, so a load_model that empties the state during the generation does not take
    // the model away from it.
    auto model = read_locked(state.model_mutex, state.model);
    if (!model) return Outcome::error("Model not loaded.");
    auto backend = read_locked(state.backend_mutex, state.backend);
    if (!backend) return Outcome::error("Backend not initialized.");
    ai::GenerationRequest request;
    request.n_ctx = read_locked(state.n_ctx_mutex, state.n_ctx);
    const std::string format = read_locked(state.prompt_format_mutex, state.prompt_format);
    request.prompt = ai::build_prompt(format, text_arg(ctx, "systemPrompt"), text_arg(ctx, "userMessage"));
    // Taken from the same format as the prompt, so the two agree even if another load changes the
    // stored format.
    request.add_bos = ai::prompt_wants_bos(format);
    request.max_tokens = ctx.args.has("maxTokens") ? ctx.args["maxTokens"].get<std::uint32_t>() : 512;
    std::shared_ptr<std::atomic<bool>> cancel = state.query_cancel;
    // A stop left over from an earlier query would otherwise end this one at once.
    cancel->store(false);
    request.threads = ai::usable_threads();

    host::Bridge* bridge = ctx.app.bridge;
    const auto pause = token_pause();
    ai::AnswerSink sink{
        [bridge, pause](const std::string& piece) {
            bridge->emit("ai:token", Json(piece));
            // On the generation's own worker thread: the stop is seen at the next token.
            if (pause.count() > 0) std::this_thread::sleep_for(pause);
        },
        [bridge] { bridge->emit("ai:done", Json(nullptr)); },
        [bridge](const std::string& text) { bridge->emit("ai:error", Json(text)); },
    };
    // Model and backend are captured by value; the backend is not used in the body, only held for
    // as long as the work exists.
    return on_blocking_pool(ctx.app, [&, model, backend]() -> Outcome {
        auto error = ai::run_ai_generation(model, request, *cancel, sink);
        return error ? Outcome::error(*error) : Outcome::of(nullptr);
    });
}
}  // namespace

void register_ai_commands(Dispatcher& d, ai::DownloadOptions download) {
    d.set_body("get_ai_status", [](CommandContext& ctx) {
        return Outcome::of(ai::ai_status(ctx.app.data_dir, ctx.app.states.get<AiState>()));
    });
    d.set_body("get_system_info", [](CommandContext&) { return Outcome::of(ai::system_info()); });
    d.set_body("ai_clear_incomplete", [](CommandContext& ctx) {
        const std::string tier = text_arg(ctx, "tier");
        if (auto e = check_tier(tier)) return Outcome::error(*e);
        if (auto e = ai::clear_incomplete(ctx.app.data_dir, tier)) return Outcome::error(*e);
        return Outcome::of(nullptr);
    });
    d.set_body("unload_ai_model", [](CommandContext& ctx) {
        ai::unload_model(ctx.app.states.get<AiState>());
        return Outcome::of(nullptr);
    });
    d.set_body("delete_ai_model", [](CommandContext& ctx) {
        const std::string tier = text_arg(ctx, "tier");
        if (auto e = check_tier(tier)) return Outcome::error(*e);
        if (auto e = ai::delete_model(ctx.app.data_dir, ctx.app.states.get<AiState>(), tier)) return Outcome::error(*e);
        return Outcome::of(nullptr);
    });
    // The options are captured by value because this body runs long after the registering call has
    // returned.
    d.set_body("download_ai_model", [download](CommandContext& ctx) {
        ai::DownloadRequest request{mirrored(text_arg(ctx, "url")), text_arg(ctx, "tier"), std::nullopt};
        if (auto e = check_tier(request.tier)) return Outcome::error(*e);
        // Without a checksum argument the request's sha256 stays empty and the download is not
        // compared with one.
        if (ctx.args.has("sha256")) request.sha256 = text_arg(ctx, "sha256");
        host::Bridge* bridge = ctx.app.bridge;
        auto emit = [bridge](const std::string& event, const Json& payload) { bridge->emit(event, payload); };
        auto& state = ctx.app.states.get<AiState>();
        return on_blocking_pool(ctx.app, [&]() -> Outcome {
            auto error = ai::download_model(ctx.app.data_dir, state, request, emit, download);
            return error ? Outcome::error(*error) : Outcome::of(nullptr);
        });
    });
    d.set_body("load_ai_model", load_model);
    d.set_body("run_ai_query", run_query);
}

}  // namespace qm
