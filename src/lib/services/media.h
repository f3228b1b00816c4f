#pragma once
// The media folder ("media" in the application data folder) and the files
// stored flat inside it.
#include "lib/services/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

inline constexpr const char* kMediaFolder = "media";
inline constexpr const char* kOutsideMedia = "path is outside the media directory";

// The media folder inside `app_data_dir`, created with its parents when
// missing. Fails with the system's error text.
Result<std::filesystem::path> media_dir(const std::filesystem::path& app_data_dir);

// The file a stored key names: a plain file name is a file in `media` (the
// key a counter's upload is answered with); a path is answered unchanged
// when it lies inside `media` (following links when the file exists, else
// compared as written). Anything else fails with kOutsideMedia.
Result<std::string> resolve_media_path(const std::filesystem::path& media, std::string_view requested);

// A name that write_media_file may store under: no "..", "/", "\", NUL,
// and no drive prefix.
bool is_media_file_name(std::string_view name);

// What another device's upload is stored as, by its name: the kinds of file
// the app itself stores. A picture named .jpg, .jpeg, .png or .webp must
// decode as that picture and is re-encoded as the device's own pictures are
// (process_image, in the named format); a .gz file (the compressed form the
// app keeps every other file in) must unpack whole, and an SVG inside it is
// refused (the app stores SVGs as the PNG they draw). Anything else fails
// with the words below.
Result<std::string> stored_form_of_upload(std::string_view name, std::string_view bytes);
inline constexpr const char* kNotTheNamedImage = "The file is not the image its name says";
inline constexpr const char* kNotAStoredKind =
    "This kind of file is not stored: only JPEG, PNG and WebP pictures and the app's own compressed files are";
inline constexpr const char* kSvgNotStored =
    "An SVG is stored only as the picture it draws: send it as a picture, not as a file";
// What a compressed upload may unpack to: the largest file the app keeps (a video).
inline constexpr std::size_t kMaxUnpackedUpload = std::size_t{200} << 20;

}  // namespace qm
