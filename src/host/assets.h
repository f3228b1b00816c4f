#pragma once
// The front end's files as packed into the program: each brotli-compressed,
// looked up by served path, with the content-security hashes of the inline
// scripts the pages carry.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::host {

struct Asset {
    std::string_view path;  // as served, e.g. "/index.html"
    std::string_view mime;
    const unsigned char* data;  // brotli-compressed bytes
    std::size_t size;
    std::size_t original_size;
};

struct AssetTable {
    const Asset* entries = nullptr;  // sorted by path
    std::size_t count = 0;
    const std::string_view* script_hashes = nullptr;  // "'sha256-...'"
    std::size_t hash_count = 0;

    const Asset* find(std::string_view path) const;
    std::vector<std::string> hashes() const;
};

// Decompresses one asset; nullopt when the stored bytes are damaged.
std::optional<std::string> decompress_asset(const Asset& asset);

// Maps a request path to an asset; "/" is the page itself. The page routes by
// its hash, so no other path needs to fall back to it.
const Asset* resolve_asset(const AssetTable& table, std::string_view request_path);

// The build's own files under /assets/ are named by their content (a changed file gets a new name), so
// a browser may keep them for good; the page and the files copied as they are (the icon) are not.
bool is_hashed_asset(std::string_view request_path);

// The table generated from web/dist at build time.
AssetTable embedded_assets();

}  // namespace qm::host
