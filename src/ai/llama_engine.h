#pragma once
// The one place that calls llama.cpp. Every failure comes back as the text
// the commands show; nothing here aborts the process.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct llama_model;
struct llama_context;
struct llama_sampler;

namespace qm::ai {

// The initialised library. Only one may exist at a time: a second init while
// any handle (a generation's included) is alive fails with
// "BackendAlreadyInitialized". The library shuts down with the last handle.
class Backend {
public:
    static std::shared_ptr<Backend> init(std::string& error);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

private:
    Backend() = default;
};

class Model {
public:
    // Loads a GGUF file; a file without the GGUF magic is refused unread.
    static std::shared_ptr<Model> load(std::shared_ptr<Backend> backend, const std::filesystem::path& path,
                                       std::int32_t gpu_layers, std::string& error);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    llama_model* raw() const { return model_; }

private:
    Model() = default;
    std::shared_ptr<Backend> backend_;  // the library outlives its models
    llama_model* model_ = nullptr;
};

// A prompt as pieces: fixed markers are parsed as special tokens, the
// caller's texts never are.
struct PromptPiece {
    std::string text;
    bool special;
};

// One question's context, batch and sampler chain.
class Session {
public:
    // Context of n_ctx tokens with the given threads, sampler chain top-k 40,
    // top-p 0.95, temperature 0.7, draw with seed 0.
    static std::unique_ptr<Session> create(std::shared_ptr<Model> model, std::uint32_t n_ctx, int threads,
                                           std::string& error);
    ~Session();

    // The prompt's tokens; an empty list with an error text on failure.
    std::vector<std::int32_t> tokenize(const std::vector<PromptPiece>& prompt, bool add_bos, std::string& error) const;

    // Decodes the prompt from position 0 in pieces of at most the batch size,
    // scores asked for the last token only. Refuses a prompt that leaves no
    // room in the context before decoding anything.
    std::optional<std::string> decode_prompt(const std::vector<std::int32_t>& tokens);

    // Draws the next token from the last scores and lets the chain accept it.
    std::int32_t sample();
    bool is_end(std::int32_t token) const;
    // The token's bytes, special tokens as their text; empty when it fails.
    std::string piece(std::int32_t token) const;
    // Decodes one token at the next position.
    std::optional<std::string> decode_next(std::int32_t token);

    int position() const { return position_; }

private:
    Session() = default;
    std::optional<std::string> decode_batch(int count);
    std::shared_ptr<Model> model_;
    llama_context* ctx_ = nullptr;
    llama_sampler* chain_ = nullptr;
    struct Batch;
    std::unique_ptr<Batch> batch_;
    std::uint32_t n_ctx_ = 0;
    int position_ = 0;
};

// The threads this process may run on; 4 when that cannot be read.
int usable_threads();

}  // namespace qm::ai
