/*
 * Wraps llama.cpp in owning handles: a session holds its model and a model holds its backend, so
 * each is released only after what depends on it. A session is used in a fixed order: tokenize,
 * decode_prompt, then sample and decode_next in turn, since each sample reads the scores left by
 * the decode before it. Position and batch carry over from the prompt to the single-token steps.
 */
#include "ai/llama_engine.h"

#include <llama.h>
#include <sched.h>

#include <atomic>
#include <climits>
#include <fstream>

namespace qm::ai {

namespace {
// True from a successful init until that backend has been destroyed.
std::atomic<bool> g_backend_live{false};

void quiet_log(enum lm_ggml_log_level, const char*, void*) {}

std::string decode_error(std::int32_t code) {
    if (code == 1) return "Decode Error 1: NoKvCacheSlot";
    if (code == -1) return "Decode Error -1: n_tokens == 0";
    return "Decode Error " + std::to_string(code) + ": unknown";
}

// A missing file or one shorter than four bytes fails the read and counts as no match.
bool has_gguf_magic(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && magic[0] == 'G' && magic[1] == 'G' && magic[2] == 'U' && magic[3] == 'F';
}
}  // namespace

std::shared_ptr<Backend> Backend::init(std::string& error) {
    // Reading and setting in one step means two threads calling at once cannot both pass. On
    // failure the flag stays true, as it belongs to the live backend.
    if (g_backend_live.exchange(true)) {
        error = "BackendAlreadyInitialized";
        return nullptr;
    }
    // The library's own progress lines stay out of the program's output.
    llama_log_set(quiet_log, nullptr);
    llama_backend_init();
    return std::shared_ptr<Backend>(new Backend());
}

Backend::~Backend() {
    // Freed before the flag is cleared, so a new init cannot start while the old shutdown is still
    // running.
    llama_backend_free();
    g_backend_live.store(false);
}

std::shared_ptr<Model> Model::load(std::shared_ptr<Backend> backend, const std::filesystem::path& path,
                                   std::int32_t gpu_layers, std::string& error) {
    if (!has_gguf_magic(path)) {
        error = "The model file is not a GGUF model.";
        return nullptr;
    }
    auto params = llama_model_default_params();
    params.n_gpu_layers = gpu_layers;
    llama_model* raw = llama_model_load_from_file(path.string().c_str(), params);
    if (!raw) {
        error = "null result from llama cpp";
        return nullptr;
    }
    std::shared_ptr<Model> m(new Model());
    m->backend_ = std::move(backend);
    m->model_ = raw;
    return m;
}

// The backend_ member is released only after this body, so the library is still up while the model
// is freed.
Model::~Model() {
    if (model_) llama_model_free(model_);
}

// Owns a llama_batch together with its size, which the library's struct does not record. The
// arrays are allocated once, and clear only resets the count so that they can be refilled.
struct Session::Batch {
    llama_batch batch{};
    int capacity = 0;
    // The 0 asks for token ids rather than embeddings, and the 1 gives each token room for one
    // sequence id.
    explicit Batch(int size) : batch(llama_batch_init(size, 0, 1)), capacity(size) {}
    ~Batch() { llama_batch_free(batch); }
    void clear() { batch.n_tokens = 0; }
    std::optional<std::string> add(llama_token token, llama_pos pos, bool logits) {
        // The arrays have exactly capacity entries, so a further token is refused before anything
        // is written.
        if (batch.n_tokens >= capacity) return "Insufficient Space of " + std::to_string(capacity);
        int i = batch.n_tokens++;
        batch.token[i] = token;
        batch.pos[i] = pos;
        batch.n_seq_id[i] = 1;
        batch.seq_id[i][0] = 0;
        batch.logits[i] = logits;
        return std::nullopt;
    }
};

std::unique_ptr<Session> Session::create(std::shared_ptr<Model> model, std::uint32_t n_ctx, int threads,
                                         std::string& error) {
    auto params = llama_context_default_params();
    params.n_ctx = n_ctx;
    params.n_threads = threads;
    params.n_threads_batch = threads;
    params.no_perf = true;
    llama_context* ctx = llama_init_from_model(model->raw(), params);
    if (!ctx) {
        error = "null reference from llama.cpp";
        return nullptr;
    }
    std::unique_ptr<Session> s(new Session());
    s->model_ = std::move(model);
    s->ctx_ = ctx;
    // Read back from the context because the library may settle on a size other than the one asked
    // for, such as the model's own when n_ctx is 0.
    s->n_ctx_ = llama_n_ctx(ctx);
    auto chain_params = llama_sampler_chain_default_params();
    chain_params.no_perf = true;
    s->chain_ = llama_sampler_chain_init(chain_params);
    // The samplers run in the order added: the first two narrow the candidates, the third rescales
    // them, and the last one picks, so it has to stay last. The chain owns them and frees them
    // with itself.
    llama_sampler_chain_add(s->chain_, llama_sampler_init_top_k(40));
    llama_sampler_chain_add(s->chain_, llama_sampler_init_top_p(0.95f, 1));
    llama_sampler_chain_add(s->chain_, llama_sampler_init_temp(0.7f));
    llama_sampler_chain_add(s->chain_, llama_sampler_init_dist(0));
    return s;
}

Session::~Session() {
    // Batch, sampler chain and context go first; the model_ reference is dropped after this body,
    // so the context never outlives its model.
    batch_.reset();
    if (chain_) llama_sampler_free(chain_);
    if (ctx_) llama_free(ctx_);
}

std::vector<std::int32_t> Session::tokenize(const std::vector<PromptPiece>& prompt, bool add_bos,
                                            std::string& error) const {
    const llama_vocab* vocab = llama_model_get_vocab(model_->raw());
    std::vector<llama_token> out;
    bool first = true;
    for (const auto& p : prompt) {
        // Skipped before first is cleared, so the BOS token goes to the first piece that has text.
        if (p.text.empty()) continue;
        if (p.text.size() > static_cast<std::size_t>(INT32_MAX)) {
            error = "Tokenize Error: the prompt is too long";
            return {};
        }
        const bool bos = add_bos && first;
        first = false;
        // Starts with one slot per byte plus two for added begin and end tokens.
        std::vector<llama_token> buf(p.text.size() + 2);
        int32_t n = llama_tokenize(vocab, p.text.data(), static_cast<int32_t>(p.text.size()), buf.data(),
                                   static_cast<int32_t>(buf.size()), bos, p.special);
        // A negative count is the size needed: -12 resizes the buffer to 12 and tries again.
        // INT32_MIN marks an overflow and has no positive counterpart, so it goes straight to the
        // error.
        if (n < 0 && n != INT32_MIN) {
            buf.resize(static_cast<std::size_t>(-n));
            n = llama_tokenize(vocab, p.text.data(), static_cast<int32_t>(p.text.size()), buf.data(),
                               static_cast<int32_t>(buf.size()), bos, p.special);
        }
        if (n < 0) {
            error = "Tokenize Error: the prompt is too long";
            return {};
        }
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

std::optional<std::string> Session::decode_batch(int count) {
    (void)count;
    int32_t rc = llama_decode(ctx_, batch_->batch);
    if (rc != 0) return decode_error(rc);
    return std::nullopt;
}

std::optional<std::string> Session::decode_prompt(const std::vector<std::int32_t>& tokens) {
    const int n = static_cast<int>(tokens.size());
    // Equality is refused too: a context of 4096 takes at most 4095 prompt tokens, leaving a
    // position for the answer.
    if (static_cast<std::uint64_t>(tokens.size()) >= n_ctx_)
        return "The prompt has " + std::to_string(tokens.size()) + " tokens and leaves no room in a context of " +
               std::to_string(n_ctx_) + ".";
    // With 1200 tokens and a batch size of 512 the loop decodes 512, 512 and 176. The batch is
    // kept for decode_next, which needs at least one slot.
    const int piece = std::max(1, std::min<int>(n, static_cast<int>(llama_n_batch(ctx_))));
    batch_ = std::make_unique<Batch>(piece);
    for (int start = 0; start < n; start += piece) {
        batch_->clear();
        const int end = std::min(n, start + piece);
        // Positions count through the whole prompt, not within a batch, and only the final token
        // asks for scores, as sampling needs no others.
        for (int i = start; i < end; ++i)
            if (auto e = batch_->add(tokens[static_cast<std::size_t>(i)], i, i == n - 1)) return e;
        if (auto e = decode_batch(end - start)) return e;
    }
    // Set only once every part has decoded; the first answer token takes position n.
    position_ = n;
    return std::nullopt;
}

// The -1 selects the last scores computed: those of the prompt's final token, or of the token
// given to decode_next.
std::int32_t Session::sample() {
    // llama_sampler_sample also lets the chain accept the drawn token.
    return llama_sampler_sample(chain_, ctx_, -1);
}

bool Session::is_end(std::int32_t token) const {
    return llama_vocab_is_eog(llama_model_get_vocab(model_->raw()), token);
}

std::string Session::piece(std::int32_t token) const {
    const llama_vocab* vocab = llama_model_get_vocab(model_->raw());
    // Most tokens fit in 32 bytes; for a longer one the negative result gives the size for a
    // second try. The bytes may end inside a UTF-8 character, so callers must join pieces before
    // treating them as text.
    std::string buf(32, '\0');
    int32_t n = llama_token_to_piece(vocab, token, buf.data(), static_cast<int32_t>(buf.size()), 0, true);
    if (n < 0) {
        buf.resize(static_cast<std::size_t>(-n));
        n = llama_token_to_piece(vocab, token, buf.data(), static_cast<int32_t>(buf.size()), 0, true);
    }
    if (n < 0) return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::optional<std::string> Session::decode_next(std::int32_t token) {
    if (!batch_) batch_ = std::make_unique<Batch>(1);
    batch_->clear();
    if (auto e = batch_->add(token, position_, true)) return e;
    if (auto e = decode_batch(1)) return e;
    // Advanced only after success, so a failed decode leaves the position unchanged.
    ++position_;
    return std::nullopt;
}

int usable_threads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the CPUs in the affinity mask, not those of the machine: pinned to 4 of 16, the
    // result is 4. The call also fails when the system's mask is larger than cpu_set_t.
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 4;
    return std::max(1, CPU_COUNT(&set));
}

}  // namespace qm::ai
