/*
 * Maps tiers to their model files on disk, reports on them and removes them, and drops the loaded
 * model from the shared state. Each field of that state is read or changed under its own mutex.
 * Deleting a tier that is loaded unloads it before its file is touched.
 */
#include "ai/model_files.h"

#include <system_error>

namespace qm::ai {

namespace fs = std::filesystem;

std::optional<std::string> check_tier(std::string_view tier) {
    for (auto t : kTiers)
        if (t == tier) return std::nullopt;
    return "Unknown model tier '" + std::string(tier) + "': expected lite, standard or max.";
}

fs::path model_file_path(const fs::path& data_dir, std::string_view tier) {
    return data_dir / "ai" / (std::string(tier) + ".gguf");
}

fs::path model_partial_path(const fs::path& data_dir, std::string_view tier) {
    return data_dir / "ai" / (std::string(tier) + ".gguf.tmp");
}

namespace {
// The returned copy is made before the lock is released, so the caller gets a value no other
// thread can change.
template <typename T>
T copy_locked(std::mutex& m, const T& v) {
    std::lock_guard lock(m);
    return v;
}

nlohmann::ordered_json tier_json(const std::optional<std::string>& t) {
    return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr);
}

// An error while looking counts as absent, and the error_code form keeps it from throwing.
bool has_metadata(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !ec;
}
}  // namespace

nlohmann::ordered_json ai_status(const fs::path& data_dir, AiState& state) {
    nlohmann::ordered_json tiers = nlohmann::ordered_json::object();
    for (auto tier : kTiers) {
        auto model = model_file_path(data_dir, tier);
        bool exists = has_metadata(model);
        std::error_code ec;
        std::uintmax_t size = exists ? fs::file_size(model, ec) : 0;
        // The file may vanish after the existence check, and a failed file_size returns the
        // largest possible value, which must not be reported.
        if (ec) size = 0;
        tiers[std::string(tier)] = {
            {"exists", exists}, {"size", static_cast<std::uint64_t>(size)},
            {"incomplete", has_metadata(model_partial_path(data_dir, tier))}};
    }
    std::optional<std::string> loaded, downloading;
    {
        // Held while the second lock is taken, so both values belong to the same moment. Code that
        // needs both must lock in this order, or two threads could deadlock.
        std::lock_guard outer(state.loaded_tier_mutex);
        loaded = state.loaded_tier;
        downloading = copy_locked(state.downloading_tier_mutex, state.downloading_tier);
    }
    return {{"tiers", std::move(tiers)}, {"loaded_tier", tier_json(loaded)},
            {"downloading_tier", tier_json(downloading)}};
}

void unload_model(AiState& state) {
    // Moved out under the lock and released after it, so a model's teardown
    // never runs while a lock is held.
    std::shared_ptr<Model> model;
    std::shared_ptr<Backend> backend;
    {
        std::lock_guard lock(state.model_mutex);
        model = std::move(state.model);
    }
    // The model goes before the backend, on which it holds its own reference. A generation still
    // running shares the model, so both live on until it ends.
    model.reset();
    {
        std::lock_guard lock(state.backend_mutex);
        backend = std::move(state.backend);
    }
    backend.reset();
    // Cleared last, so for a short time the tier can still be named although its model is gone.
    std::lock_guard lock(state.loaded_tier_mutex);
    state.loaded_tier.reset();
}

std::optional<std::string> delete_model(const fs::path& data_dir, AiState& state, std::string_view tier) {
    bool loaded;
    {
        // The scope ends before unload_model is called, because that function takes the same lock.
        std::lock_guard lock(state.loaded_tier_mutex);
        loaded = state.loaded_tier && *state.loaded_tier == tier;
    }
    if (loaded) unload_model(state);
    auto model = model_file_path(data_dir, tier);
    if (has_metadata(model)) {
        std::error_code ec;
        fs::remove(model, ec);
        // The partial file is kept in this case, though the model may already be unloaded.
        if (ec) return ec.message();
    }
    auto partial = model_partial_path(data_dir, tier);
    // Failure to remove the partial file does not change the result; clear_incomplete does report
    // it.
    std::error_code ignored;
    if (has_metadata(partial)) fs::remove(partial, ignored);
    return std::nullopt;
}

std::optional<std::string> clear_incomplete(const fs::path& data_dir, std::string_view tier) {
    auto partial = model_partial_path(data_dir, tier);
    // Nothing to remove counts as success, so repeated calls are harmless.
    if (!has_metadata(partial)) return std::nullopt;
    std::error_code ec;
    fs::remove(partial, ec);
    if (ec) return ec.message();
    return std::nullopt;
}

}  // namespace qm::ai
