#pragma once
// The description of stored media bytes, answered by process_image and
// compress_bytes and recorded by the front end's media service.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qm {

struct ProcessedMedia {
    std::string data_b64;
    std::string mime_type;
    std::string file_ext;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::uint64_t original_size = 0;
    std::uint64_t stored_size = 0;
    std::string compression;
    std::optional<std::uint8_t> quality;
    std::string checksum;
};

// Builds the record for `stored` bytes: base64, sizes and checksum.
ProcessedMedia describe_stored(const std::string& stored, std::uint64_t original_size);

nlohmann::ordered_json to_json(const ProcessedMedia& m);

}  // namespace qm
