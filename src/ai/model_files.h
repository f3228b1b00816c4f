#pragma once
// The model tiers and their files under the data folder's "ai" folder: the
// model "ai/<tier>.gguf" and its partial download "ai/<tier>.gguf.tmp".
#include "lib/states.h"

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qm::ai {

inline constexpr std::array<std::string_view, 3> kTiers = {"lite", "standard", "max"};

// The error text for a name that is not a tier, or nothing. Every command
// checks its tier first, so a path or ".." never reaches the file system.
std::optional<std::string> check_tier(std::string_view tier);

std::filesystem::path model_file_path(const std::filesystem::path& data_dir, std::string_view tier);
std::filesystem::path model_partial_path(const std::filesystem::path& data_dir, std::string_view tier);

// {tiers: {lite|standard|max: {exists, size, incomplete}}, loaded_tier, downloading_tier}
nlohmann::ordered_json ai_status(const std::filesystem::path& data_dir, AiState& state);

// Drops the model, then the library, then the loaded tier, each under its lock.
void unload_model(AiState& state);

// Unloads the tier when it is the loaded one, removes its model file (a
// failure is the error text) and its partial file (a failure is ignored).
std::optional<std::string> delete_model(const std::filesystem::path& data_dir, AiState& state, std::string_view tier);

// Removes the tier's partial file when it exists; a failure is the error text.
std::optional<std::string> clear_incomplete(const std::filesystem::path& data_dir, std::string_view tier);

}  // namespace qm::ai
