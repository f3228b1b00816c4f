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

}  // namespace qm
