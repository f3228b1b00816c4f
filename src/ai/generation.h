#pragma once
// Turning a question into streamed answer text: the prompt templates, the
// streaming UTF-8 decoder, hiding reasoning blocks and stripping markers, and
// the token loop that sends "ai:token" and ends with "ai:done" or "ai:error".
#include "ai/llama_engine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::ai {

// "gemma3" (exactly) or ChatML for every other value.
std::vector<PromptPiece> build_prompt(std::string_view format, const std::string& system_prompt,
                                      const std::string& user_message);
inline bool prompt_wants_bos(std::string_view format) { return format == "gemma3"; }

// Bytes in, whole characters out: an incomplete sequence at the end waits for
// the next piece; a malformed one becomes U+FFFD.
class Utf8Decoder {
public:
    std::string feed(std::string_view bytes);

private:
    std::string pending_;
};

// Hides "<think>" ... "</think>" and removes the chat markers from each piece.
class AnswerFilter {
public:
    std::string filter(std::string piece);

private:
    bool in_think_ = false;
    std::string think_buffer_;
};

// Where a generation's events go: the answer's pieces, then done or error.
struct AnswerSink {
    std::function<void(const std::string&)> token;
    std::function<void()> done;
    std::function<void(const std::string&)> error;
};

struct GenerationRequest {
    std::vector<PromptPiece> prompt;
    bool add_bos = false;
    std::uint32_t n_ctx = 4096;
    int threads = 4;
    std::uint32_t max_tokens = 512;
};

// Runs one question to its end. Returns the error text (already sent to the
// sink as an error) or nothing after "done".
std::optional<std::string> run_ai_generation(const std::shared_ptr<Model>& model, const GenerationRequest& request,
                                             const std::atomic<bool>& cancel, const AnswerSink& sink);

}  // namespace qm::ai
