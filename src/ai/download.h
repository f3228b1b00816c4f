#pragma once
// Downloading a tier's model file into its partial file, resuming where an
// earlier download stopped, with progress, cancel and an optional checksum.
#include "lib/states.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qm::ai {

struct DownloadRequest {
    std::string url;
    std::string tier;
    std::optional<std::string> sha256;  // lower- or upper-case hex of the whole file
};

struct DownloadOptions {
    // A transfer that connects or delivers nothing for this long fails, its
    // partial file kept.
    std::chrono::seconds connect_timeout{30};
    std::chrono::seconds read_timeout{60};
};

using EmitEvent = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

// Runs the whole download on the calling thread; the error text, or nothing
// when the model is in place or the download was cancelled.
std::optional<std::string> download_model(const std::filesystem::path& data_dir, AiState& state,
                                          const DownloadRequest& request, const EmitEvent& emit,
                                          const DownloadOptions& options = {});

// "HTTP 404 Not Found"; "<unknown status code>" for a code without a phrase.
std::string http_status_text(int status);

}  // namespace qm::ai
