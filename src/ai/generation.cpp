/*
 * Builds the chat prompt and runs the token loop that turns sampled tokens into answer text. Each
 * token's bytes pass through the UTF-8 decoder, which holds back a split character, and then
 * through the answer filter, which holds back reasoning, before they reach the sink. Both keep
 * state between tokens, so one run uses its own pair and feeds them in token order. A run ends
 * with exactly one error or one done call.
 */
#include "ai/generation.h"

#include <array>

namespace qm::ai {

std::vector<PromptPiece> build_prompt(std::string_view format, const std::string& system_prompt,
                                      const std::string& user_message) {
    // This template has no system role, so the system text opens the user turn, split off by a
    // blank line. Both templates end with the model's turn opened, which makes the model write the
    // answer next.
    if (format == "gemma3")
        return {{"<start_of_turn>", true}, {"user\n", false},         {system_prompt, false},
                {"\n\n", false},           {user_message, false},     {"<end_of_turn>", true},
                {"\n", false},             {"<start_of_turn>", true}, {"model\n", false}};
    return {{"<|im_start|>", true},  {"system\n", false},   {system_prompt, false},     {"<|im_end|>", true},
            {"\n", false},           {"<|im_start|>", true}, {"user\n", false},         {user_message, false},
            {"<|im_end|>", true},    {"\n", false},         {"<|im_start|>", true},    {"assistant\n", false}};
}

namespace {
// Length of the sequence a lead byte starts, 0 for a byte that cannot lead.
int sequence_length(unsigned char b) {
    if (b < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII, and F5 upwards
    // would pass U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Whether the continuation byte at index i (1-based within the sequence) is allowed.
bool continuation_ok(unsigned char lead, int i, unsigned char b) {
    if ((b & 0xC0) != 0x80) return false;
    if (i != 1) return true;
    // Only the second byte has these tighter limits: E0 and F0 would otherwise admit overlong
    // forms, ED the surrogates, and F4 values above U+10FFFF.
    if (lead == 0xE0) return b >= 0xA0;
    if (lead == 0xED) return b <= 0x9F;
    if (lead == 0xF0) return b >= 0x90;
    if (lead == 0xF4) return b <= 0x8F;
    return true;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
}  // namespace

std::string Utf8Decoder::feed(std::string_view bytes) {
    pending_.append(bytes);
    std::string out;
    std::size_t i = 0;
    const std::size_t n = pending_.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(pending_[i]);
        const int len = sequence_length(lead);
        if (len == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        // Counts the lead and the valid continuations after it. E2 82 at the end of the input
        // waits, and a later AC completes the euro sign. E2 82 41 instead gives one U+FFFD, and
        // the 41 is then read afresh as "A".
        int good = 1;
        while (good < len && i + good < n && continuation_ok(lead, good, static_cast<unsigned char>(pending_[i + good])))
            ++good;
        if (good == len) {
            out.append(pending_, i, static_cast<std::size_t>(len));
            i += static_cast<std::size_t>(len);
        } else if (i + good == n) {
            break;  // the rest of this character comes with the next piece
        } else {
            out += kReplacement;  // a malformed prefix stands for one character
            i += static_cast<std::size_t>(good);
        }
    }
    // What stays is at most three bytes, the start of one unfinished character.
    pending_.erase(0, i);
    return out;
}

std::string AnswerFilter::filter(std::string piece) {
    if (in_think_ || piece.find("<think>") != std::string::npos) {
        // Text is gathered across pieces so that a closing tag split between tokens is still
        // found: "</thi" followed by "nk>Hi" lets "Hi" through. The 8 below is the length of
        // "</think>".
        think_buffer_ += piece;
        auto close = think_buffer_.find("</think>");
        if (close != std::string::npos) {
            piece = think_buffer_.substr(close + 8);
            think_buffer_.clear();
            in_think_ = false;
        } else {
            piece.clear();
            in_think_ = true;
        }
    }
    static constexpr std::array<std::string_view, 5> markers = {"<|im_start|>", "<|im_end|>", "<|endoftext|>",
                                                                "<start_of_turn>", "<end_of_turn>"};
    for (auto m : markers)
        for (auto at = piece.find(m); at != std::string::npos; at = piece.find(m, at)) piece.erase(at, m.size());
    return piece;
}

std::optional<std::string> run_ai_generation(const std::shared_ptr<Model>& model, const GenerationRequest& request,
                                             const std::atomic<bool>& cancel, const AnswerSink& sink) {
    auto fail = [&sink](std::string text) -> std::optional<std::string> {
        sink.error(text);
        return text;
    };
    std::string error;
    auto session = Session::create(model, request.n_ctx, request.threads, error);
    if (!session) return fail(error);
    auto tokens = session->tokenize(request.prompt, request.add_bos, error);
    // Checked before the empty list, because a failed tokenize also returns no tokens.
    if (!error.empty()) return fail(error);
    if (tokens.empty()) return fail("Empty tokenization result.");
    if (auto e = session->decode_prompt(tokens)) return fail(*e);

    Utf8Decoder decoder;
    AnswerFilter filter;
    for (std::uint32_t count = 0;; ++count) {
        // Tested before sampling, so a limit of 0 sends no text. The limit, a cancel and an end
        // token all finish with done, not with an error.
        if (count >= request.max_tokens || cancel.load()) break;
        const std::int32_t token = session->sample();
        if (session->is_end(token)) break;
        std::string piece = filter.filter(decoder.feed(session->piece(token)));
        if (!piece.empty()) sink.token(piece);
        // The next sample reads the scores this call produces. The token's text has already gone
        // out, so an error here can follow a partial answer.
        if (auto e = session->decode_next(token)) return fail(*e);
    }
    sink.done();
    return std::nullopt;
}

}  // namespace qm::ai
