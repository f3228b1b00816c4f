/*
 * Creates the media folder, turns a requested key into a path inside it, and converts an upload
 * into the bytes to store. A plain file name is joined to the folder, while a path has to be shown
 * to lie inside it. An upload is sorted by its extension and its content must then agree:
 * compressed files keep their bytes, pictures are encoded anew through process_image.
 */
#include "lib/services/media.h"

#include "lib/services/base64.h"
#include "lib/services/compression.h"
#include "lib/services/image.h"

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
        // The end is tested before the part is read, so "/a" against "/a/media" fails at the
        // missing part.
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

Result<std::string> resolve_media_path(const fs::path& media, std::string_view requested) {
    // Empty text is excluded here because is_media_file_name accepts it; joined, it would name the
    // folder itself.
    if (!requested.empty() && is_media_file_name(requested))
        return Result<std::string>::ok((media / std::string(requested)).string());
    const fs::path path{std::string(requested)};
    // Compared as written, "/a/media/../x" would pass by its leading parts, so ".." is refused
    // first.
    for (const auto& part : path)
        if (part == "..") return Result<std::string>::fail(kOutsideMedia);
    std::error_code e1, e2;
    fs::path canon_media = fs::canonical(media, e1);
    fs::path canon_path = fs::canonical(path, e2);
    // canonical fails for a file that does not exist. One failure on either side switches both to
    // the written form, so a resolved path is not compared with an unresolved one.
    bool inside = (!e1 && !e2) ? starts_with_components(canon_path, canon_media) : starts_with_components(path, media);
    if (!inside) return Result<std::string>::fail(kOutsideMedia);
    return Result<std::string>::ok(std::string(requested));
}

bool is_media_file_name(std::string_view name) {
    if (name.find("..") != std::string_view::npos) return false;
    // The explicit length 3 keeps the NUL in the set; without it the text would end before it.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    auto ascii_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.size() >= 2 && ascii_letter(name[0]) && name[1] == ':') return false;
    return true;
}

namespace {

std::string lower_extension(std::string_view name) {
    // "A.PNG" gives "png", "a.tar.gz" gives "gz", and a name without a dot gives empty text, which
    // is refused as a kind.
    const auto dot = name.rfind('.');
    std::string ext(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

}  // namespace

Result<std::string> stored_form_of_upload(std::string_view name, std::string_view bytes) {
    using R = Result<std::string>;
    const std::string ext = lower_extension(name);
    if (ext == "gz") {
        // Unpacking only checks the content; the bytes are returned as they were sent.
        auto unpacked = gzip_decompress(bytes, kMaxUnpackedUpload);
        if (!unpacked) return R::fail("The file is not the compressed file its name says: " + unpacked.error());
        if (sniff_image_format(unpacked.value()) == ImageFormat::Svg) return R::fail(kSvgNotStored);
        return R::ok(std::string(bytes));
    }
    ImageFormat named = ImageFormat::Unknown;
    ImageOptions options;
    if (ext == "jpg" || ext == "jpeg") {
        named = ImageFormat::Jpeg;
        options.format = "jpeg";
    } else if (ext == "png") {
        named = ImageFormat::Png;
        options.format = "png";
    } else if (ext == "webp") {
        named = ImageFormat::WebP;
        options.format = "webp";
    } else {
        return R::fail(kNotAStoredKind);
    }
    if (sniff_image_format(bytes) != named) return R::fail(kNotTheNamedImage);
    auto picture = process_image(bytes, options);
    if (!picture) return R::fail(kNotTheNamedImage);
    // process_image answers its bytes as base64, and the stored form is the raw bytes.
    auto stored = base64_decode(picture.value().data_b64);
    if (!stored) return R::fail(stored.error());
    return R::ok(std::move(stored.value()));
}

}  // namespace qm
