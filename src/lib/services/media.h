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

// False when the name's extension is an image's (png, jpg, jpeg, gif, webp,
// bmp, ico, tif, tiff, avif, heic, heif, svg) and the bytes do not begin as
// that kind of image does; a name of any other kind takes any bytes.
bool bytes_fit_file_name(std::string_view name, std::string_view bytes);
inline constexpr const char* kNotTheNamedImage = "The file is not the image its name says";

}  // namespace qm
