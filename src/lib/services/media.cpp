#include "lib/services/media.h"

namespace qm {

namespace fs = std::filesystem;

Result<fs::path> media_dir(const fs::path& app_data_dir) {
    if (app_data_dir.empty()) return Result<fs::path>::fail("no application data folder");
    fs::path dir = app_data_dir / kMediaFolder;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Result<fs::path>::fail(ec.message());
    return Result<fs::path>::ok(dir);
}

namespace {

// Component-wise prefix test; "/a/media2/x" is not inside "/a/media".
bool starts_with_components(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        // A trailing separator on the folder shows up as an empty last part.
        if (f->empty() && std::next(f) == folder.end()) return true;
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

Result<std::string> resolve_media_path(const fs::path& media, std::string_view requested) {
    if (!requested.empty() && is_media_file_name(requested))
        return Result<std::string>::ok((media / std::string(requested)).string());
    const fs::path path{std::string(requested)};
    for (const auto& part : path)
        if (part == "..") return Result<std::string>::fail(kOutsideMedia);
    std::error_code e1, e2;
    fs::path canon_media = fs::canonical(media, e1);
    fs::path canon_path = fs::canonical(path, e2);
    bool inside = (!e1 && !e2) ? starts_with_components(canon_path, canon_media) : starts_with_components(path, media);
    if (!inside) return Result<std::string>::fail(kOutsideMedia);
    return Result<std::string>::ok(std::string(requested));
}

bool is_media_file_name(std::string_view name) {
    if (name.find("..") != std::string_view::npos) return false;
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    auto ascii_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.size() >= 2 && ascii_letter(name[0]) && name[1] == ':') return false;
    return true;
}

namespace {

std::string lower_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    std::string ext(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

bool begins(std::string_view bytes, std::string_view with, std::size_t at = 0) {
    return bytes.size() >= at + with.size() && bytes.substr(at, with.size()) == with;
}

}  // namespace

bool bytes_fit_file_name(std::string_view name, std::string_view bytes) {
    using namespace std::string_view_literals;
    const std::string ext = lower_extension(name);
    if (ext == "png") return begins(bytes, "\x89PNG\r\n\x1a\n"sv);
    if (ext == "jpg" || ext == "jpeg") return begins(bytes, "\xFF\xD8\xFF"sv);
    if (ext == "gif") return begins(bytes, "GIF87a"sv) || begins(bytes, "GIF89a"sv);
    if (ext == "webp") return begins(bytes, "RIFF"sv) && begins(bytes, "WEBP"sv, 8);
    if (ext == "bmp") return begins(bytes, "BM"sv);
    if (ext == "ico") return begins(bytes, "\0\0\x01\0"sv);
    if (ext == "tif" || ext == "tiff") return begins(bytes, "II*\0"sv) || begins(bytes, "MM\0*"sv);
    if (ext == "avif" || ext == "heic" || ext == "heif") return begins(bytes, "ftyp"sv, 4);
    if (ext == "svg") return bytes.substr(0, 1024).find("<svg") != std::string_view::npos;
    return true;
}

}  // namespace qm
