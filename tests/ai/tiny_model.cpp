/*
 * Builds a one-layer model file whose output depends on nothing but the last token. The words of
 * the answer join a fixed vocabulary, and a successor table is drawn up over all token ids. The
 * table then becomes the output matrix, while zero weights keep attention and feed-forward from
 * changing the hidden state. Metadata, tokenizer and tensors are gathered in one gguf context and
 * written at the end. Token ids are positions in the token list, so the list must be complete
 * before the table and the matrices are made.
 */
#include "tests/ai/tiny_model.h"

#include <ggml.h>
#include <gguf.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace qm::test {

namespace {
// Each token needs a dimension of its own, so kEmbd is also the largest vocabulary. The fixed
// tokens take 3 + 256 + 7 = 266 places, which leaves 118 for new words. kHeads must divide kEmbd:
// 384 / 6 = 64 per head.
constexpr int kEmbd = 384, kHeads = 6, kFf = 64;
constexpr int kNormal = 1, kUnknown = 2, kControl = 3, kByte = 6;
}  // namespace

void write_tiny_model(const std::filesystem::path& path, const TinyModel& spec) {
    std::vector<std::string> tokens = {"<unk>", "<s>", "</s>"};
    std::vector<std::int32_t> types = {kUnknown, kControl, kControl};
    // Byte b gets id 3 + b, so the line feed 0x0A is token 13.
    for (int b = 0; b < 256; ++b) {
        char name[8];
        std::snprintf(name, sizeof name, "<0x%02X>", b);
        tokens.emplace_back(name);
        types.push_back(kByte);
    }
    for (const char* m : {"<|im_start|>", "<|im_end|>", "<|endoftext|>", "<think>", "</think>", "<start_of_turn>",
                          "<end_of_turn>"}) {
        tokens.emplace_back(m);
        types.push_back(kControl);
    }
    std::map<std::string, int> id;
    for (std::size_t i = 0; i < tokens.size(); ++i) id[tokens[i]] = static_cast<int>(i);
    std::vector<int> chain;
    for (const auto& word : spec.answer) {
        // A marker or byte token named in the answer keeps its id and type; other words are
        // appended. A word given twice would share one id and so one successor, which is why
        // entries must be distinct.
        if (!id.count(word)) {
            id[word] = static_cast<int>(tokens.size());
            tokens.push_back(word);
            types.push_back(kNormal);
        }
        chain.push_back(id[word]);
    }
    const int vocab = static_cast<int>(tokens.size());
    if (vocab > kEmbd) throw std::logic_error("tiny model: too many words");

    // successor[t]: the token that follows t; the end token unless the chain says otherwise.
    std::vector<int> successor(static_cast<std::size_t>(vocab), 2);
    if (!chain.empty()) {
        // With the answer "Hel", "lo" the ids are 266 and 267: token 13 leads to 266, 266 to 267,
        // and 267 back to 266 when looping or else to 2, the end token.
        successor[static_cast<std::size_t>(id["<0x0A>"])] = chain.front();
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) successor[static_cast<std::size_t>(chain[i])] = chain[i + 1];
        successor[static_cast<std::size_t>(chain.back())] = spec.loop ? chain.front() : 2;
    }

    // The last field leaves allocation on, so tensor data lies inside this 64 MiB arena. The
    // largest matrices take 384 * 384 * 4 bytes, about 0.6 MB each.
    lm_ggml_init_params params{64u << 20, nullptr, false};
    lm_ggml_context* ctx = lm_ggml_init(params);
    lm_gguf_context* gguf = lm_gguf_init_empty();
    lm_gguf_set_val_str(gguf, "general.architecture", "llama");
    lm_gguf_set_val_str(gguf, "general.name", "tiny");
    lm_gguf_set_val_u32(gguf, "llama.context_length", 4096);
    lm_gguf_set_val_u32(gguf, "llama.embedding_length", kEmbd);
    lm_gguf_set_val_u32(gguf, "llama.block_count", 1);
    lm_gguf_set_val_u32(gguf, "llama.feed_forward_length", kFf);
    lm_gguf_set_val_u32(gguf, "llama.attention.head_count", kHeads);
    lm_gguf_set_val_u32(gguf, "llama.attention.head_count_kv", kHeads);
    lm_gguf_set_val_u32(gguf, "llama.rope.dimension_count", kEmbd / kHeads);
    lm_gguf_set_val_f32(gguf, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
    lm_gguf_set_val_u32(gguf, "llama.vocab_size", static_cast<std::uint32_t>(vocab));
    lm_gguf_set_val_str(gguf, "tokenizer.ggml.model", "llama");
    std::vector<const char*> texts;
    for (const auto& t : tokens) texts.push_back(t.c_str());
    lm_gguf_set_arr_str(gguf, "tokenizer.ggml.tokens", texts.data(), texts.size());
    std::vector<float> scores(static_cast<std::size_t>(vocab), 0.0f);
    lm_gguf_set_arr_data(gguf, "tokenizer.ggml.scores", LM_GGUF_TYPE_FLOAT32, scores.data(), scores.size());
    lm_gguf_set_arr_data(gguf, "tokenizer.ggml.token_type", LM_GGUF_TYPE_INT32, types.data(), types.size());
    lm_gguf_set_val_u32(gguf, "tokenizer.ggml.unknown_token_id", 0);
    lm_gguf_set_val_u32(gguf, "tokenizer.ggml.bos_token_id", 1);
    lm_gguf_set_val_u32(gguf, "tokenizer.ggml.eos_token_id", 2);
    // With no start token and no added space, a prompt that ends in a line feed also ends in token
    // 13, where the chain begins.
    lm_gguf_set_val_bool(gguf, "tokenizer.ggml.add_bos_token", false);
    lm_gguf_set_val_bool(gguf, "tokenizer.ggml.add_space_prefix", false);

    // An ne1 of 0 asks for a one-dimensional tensor. The returned pointer leads into ctx and is
    // valid until ctx is freed.
    auto tensor = [&](const char* name, int ne0, int ne1, float fill) {
        lm_ggml_tensor* t = ne1 == 0 ? lm_ggml_new_tensor_1d(ctx, LM_GGML_TYPE_F32, ne0)
                                     : lm_ggml_new_tensor_2d(ctx, LM_GGML_TYPE_F32, ne0, ne1);
        lm_ggml_set_name(t, name);
        float* d = static_cast<float*>(t->data);
        for (int64_t i = 0; i < lm_ggml_nelements(t); ++i) d[i] = fill;
        lm_gguf_add_tensor(gguf, t);
        return d;
    };
    // One-hot embeddings; the layer adds nothing (zero weights), so the last
    // hidden state is the token itself and the output matrix picks its successor.
    float* embd = tensor("token_embd.weight", kEmbd, vocab, 0.0f);
    for (int t = 0; t < vocab; ++t) embd[t * kEmbd + t] = 1.0f;
    tensor("output_norm.weight", kEmbd, 0, 1.0f);
    float* out = tensor("output.weight", kEmbd, vocab, 0.0f);
    // Row successor[t], column t. The norm scales a one-hot state to about 19.6, the root of 384,
    // so the successor scores about 196 and the others 0.
    for (int t = 0; t < vocab; ++t) out[successor[static_cast<std::size_t>(t)] * kEmbd + t] = 10.0f;
    tensor("blk.0.attn_norm.weight", kEmbd, 0, 1.0f);
    tensor("blk.0.attn_q.weight", kEmbd, kEmbd, 0.0f);
    tensor("blk.0.attn_k.weight", kEmbd, kEmbd, 0.0f);
    tensor("blk.0.attn_v.weight", kEmbd, kEmbd, 0.0f);
    tensor("blk.0.attn_output.weight", kEmbd, kEmbd, 0.0f);
    tensor("blk.0.ffn_norm.weight", kEmbd, 0, 1.0f);
    tensor("blk.0.ffn_gate.weight", kEmbd, kFf, 0.0f);
    tensor("blk.0.ffn_up.weight", kEmbd, kFf, 0.0f);
    tensor("blk.0.ffn_down.weight", kFf, kEmbd, 0.0f);

    std::filesystem::create_directories(path.parent_path());
    bool ok = lm_gguf_write_to_file(gguf, path.string().c_str(), false);
    // Both contexts are released before the throw, so a failed write leaks nothing; ctx had to
    // live until the write because it holds the tensor data.
    lm_gguf_free(gguf);
    lm_ggml_free(ctx);
    if (!ok) throw std::runtime_error("tiny model: cannot write " + path.string());
}

}  // namespace qm::test
