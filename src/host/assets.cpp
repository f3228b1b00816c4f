/*
 * Turns a request path into the bytes of a packed file. resolve_asset strips the query and
 * fragment and searches the sorted table; decompress_asset then unpacks the entry found.
 * is_hashed_asset judges the path text alone and does not look in the table.
 */
#include "host/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>

namespace qm::host {

const Asset* AssetTable::find(std::string_view path) const {
    const Asset* end = entries + count;
    // The binary search needs entries in ascending byte order of path; an unsorted table would
    // make existing files seem missing.
    const Asset* it = std::lower_bound(entries, end, path, [](const Asset& a, std::string_view p) { return a.path < p; });
    // For a path that is absent, lower_bound stops at the next greater one, so equality must be
    // checked.
    if (it != end && it->path == path) return it;
    return nullptr;
}

std::vector<std::string> AssetTable::hashes() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < hash_count; ++i) out.emplace_back(script_hashes[i]);
    return out;
}

std::optional<std::string> decompress_asset(const Asset& asset) {
    std::string out(asset.original_size, '\0');
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    std::size_t decoded = out.size();
    auto r = BrotliDecoderDecompress(asset.size, asset.data, &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.original_size) return std::nullopt;
    return out;
}

const Asset* resolve_asset(const AssetTable& table, std::string_view path) {
    auto q = path.find_first_of("?#");
    // Cuts at whichever mark comes first: "/a.js?v=1#x" becomes "/a.js".
    if (q != std::string_view::npos) path = path.substr(0, q);
    if (path.empty() || path == "/") return table.find("/index.html");
    return table.find(path);
}

bool is_hashed_asset(std::string_view path) {
    auto q = path.find_first_of("?#");
    if (q != std::string_view::npos) path = path.substr(0, q);
    constexpr std::string_view kDir = "/assets/";
    // The bare folder "/assets/" does not count. The search for "/.." starts at the folder's
    // closing slash, index 7, so "/assets/../index.html" is refused as well as a later step up.
    return path.size() > kDir.size() && path.substr(0, kDir.size()) == kDir &&
           path.find("/..", kDir.size() - 1) == std::string_view::npos;
}

}  // namespace qm::host
