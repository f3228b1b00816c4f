/*
 * Builds the record that describes stored bytes and turns it into JSON.
 */
#include "lib/services/processed_media.h"

#include "lib/services/base64.h"
#include "lib/services/digest.h"

namespace qm {

// Size and checksum are taken from the raw bytes, not from their base64 text. The type, extension,
// dimensions, compression and quality are left for the caller to fill in.
ProcessedMedia describe_stored(const std::string& stored, std::uint64_t original_size) {
    ProcessedMedia m;
    m.data_b64 = base64_encode(stored);
    m.original_size = original_size;
    m.stored_size = stored.size();
    m.checksum = sha256_hex(stored);
    return m;
}

nlohmann::ordered_json to_json(const ProcessedMedia& m) {
    // An unset optional becomes null, so its key is still present.
    auto opt = [](const auto& v) -> nlohmann::ordered_json {
        if (v) return *v;
        return nullptr;
    };
    return nlohmann::ordered_json{
        {"data_b64", m.data_b64},
        {"mime_type", m.mime_type},
        {"file_ext", m.file_ext},
        {"width", opt(m.width)},
        {"height", opt(m.height)},
        {"original_size", m.original_size},
        {"stored_size", m.stored_size},
        {"compression", m.compression},
        {"quality", opt(m.quality)},
        {"checksum", m.checksum},
    };
}

}  // namespace qm
