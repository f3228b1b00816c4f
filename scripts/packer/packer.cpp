// Packs the built front end (web/dist) into the program: every file brotli-
// compressed into one blob, a sorted table of served paths, and the
// content-security hashes of the inline scripts of its HTML pages.
//
//   packer <dist folder> <output folder>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_if_changed(const fs::path& p, const std::string& content) {
    // Keeps the timestamp when nothing changed, so the program is not relinked.
    if (fs::exists(p) && read_file(p) == content) return true;
    std::ofstream out(p, std::ios::binary);
    out << content;
    return static_cast<bool>(out);
}

std::string mime_for(const fs::path& p) {
    static const std::pair<const char*, const char*> types[] = {
        // The charset parameter also keeps the HTTP library from compressing
        // an already compressed body a second time.
        {".html", "text/html; charset=utf-8"},
        {".js", "application/javascript; charset=utf-8"},
        {".mjs", "application/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".webmanifest", "application/manifest+json; charset=utf-8"},
        {".svg", "image/svg+xml; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain; charset=utf-8"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
        {".pdf", "application/pdf"},
    };
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [e, m] : types)
        if (ext == e) return m;
    return "application/octet-stream";
}

std::string brotli(const std::string& in) {
    std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
    if (size == 0) size = in.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                               reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli failed");
    }
    out.resize(size);
    return out;
}

std::string sha256_base64(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

}  // namespace

// Inline scripts: <script> elements without a src attribute; the hash is of
// the exact text between the tags.
std::vector<std::string> inline_script_hashes(const std::string& html) {
    std::vector<std::string> out;
    static const std::regex script(R"(<script\b([^>]*)>([\s\S]*?)</script\s*>)", std::regex::icase);
    static const std::regex src(R"((^|\s)src\s*=)", std::regex::icase);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), script); it != std::sregex_iterator(); ++it) {
        const std::string attrs = (*it)[1].str();
        if (std::regex_search(attrs, src)) continue;
        out.push_back("'sha256-" + sha256_base64((*it)[2].str()) + "'");
    }
    return out;
}

#ifndef PACKER_NO_MAIN
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: packer <dist folder> <output folder>\n";
        return 2;
    }
    const fs::path dist = argv[1], out = argv[2];
    if (!fs::is_directory(dist) || !fs::exists(dist / "index.html")) {
        std::cerr << "packer: " << dist << " holds no built front end (index.html missing)\n";
        return 1;
    }
    fs::create_directories(out);

    struct Entry {
        std::string path, mime;
        std::size_t offset, size, original;
    };
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& e : fs::recursive_directory_iterator(dist))
        if (e.is_regular_file()) files.emplace_back("/" + fs::relative(e.path(), dist).generic_string(), e.path());
    std::sort(files.begin(), files.end());

    std::string blob;
    std::vector<Entry> entries;
    std::set<std::string> hashes;
    for (const auto& [served, path] : files) {
        std::string data = read_file(path);
        std::string mime = mime_for(path);
        if (mime.rfind("text/html", 0) == 0)
            for (auto& h : inline_script_hashes(data)) hashes.insert(h);
        std::string packed = brotli(data);
        entries.push_back({served, mime, blob.size(), packed.size(), data.size()});
        blob += packed;
        while (blob.size() % 16) blob += '\0';
    }

    const fs::path blob_path = fs::absolute(out / "assets_blob.bin");
    std::ostringstream s;
    s << "\t.section .rodata\n\t.balign 16\n\t.global qm_assets_blob\nqm_assets_blob:\n\t.incbin \""
      << blob_path.string() << "\"\n\t.byte 0\n\t.section .note.GNU-stack,\"\",@progbits\n";

    std::ostringstream t;
    t << "// Generated by the packer from the built front end; do not edit.\n"
      << "#include \"host/assets.h\"\n\nextern \"C\" const unsigned char qm_assets_blob[];\n\n"
      << "namespace qm::host {\nnamespace {\nconst Asset kAssets[] = {\n";
    for (const auto& e : entries)
        t << "    {\"" << e.path << "\", \"" << e.mime << "\", qm_assets_blob + " << e.offset << ", " << e.size << ", "
          << e.original << "},\n";
    t << "};\nconst std::string_view kHashes[] = {\n";
    for (const auto& h : hashes) t << "    \"" << h << "\",\n";
    if (hashes.empty()) t << "    \"\",\n";
    t << "};\n}  // namespace\n\nAssetTable embedded_assets() {\n    return AssetTable{kAssets, " << entries.size()
      << ", kHashes, " << hashes.size() << "};\n}\n\n}  // namespace qm::host\n";

    bool ok = write_if_changed(out / "assets_blob.bin", blob) && write_if_changed(out / "assets_blob.S", s.str()) &&
              write_if_changed(out / "assets_table.cpp", t.str());
    if (!ok) {
        std::cerr << "packer: cannot write into " << out << "\n";
        return 1;
    }
    std::cout << "packed " << entries.size() << " front-end files (" << blob.size() << " bytes, " << hashes.size()
              << " inline script hashes)\n";
    return 0;
}
#endif
