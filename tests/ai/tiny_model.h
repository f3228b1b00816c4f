#pragma once
// A tiny llama-architecture GGUF model whose weights fix each token's
// successor, so that every answer is a known text. Its vocabulary: <unk>,
// <s>, </s>, the 256 byte tokens "<0xNN>", the chat markers and "<think>",
// "</think>" as control tokens, then the chain's own words.
#include <filesystem>
#include <string>
#include <vector>

namespace qm::test {

struct TinyModel {
    // What the model says after a prompt ending in a line feed, token by
    // token: each entry a distinct token text (a word, a marker or "<0xNN>").
    std::vector<std::string> answer;
    // After the last entry: back to the first (true) or the end token.
    bool loop = false;
};

void write_tiny_model(const std::filesystem::path& path, const TinyModel& model);

}  // namespace qm::test
