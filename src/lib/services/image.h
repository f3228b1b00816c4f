#pragma once
// Turning an uploaded picture into its stored form: decoded by content,
// shrunk to fit a box (never enlarged), and re-encoded as JPEG, PNG or
// lossless WebP.
#include "lib/services/processed_media.h"
#include "lib/services/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// The most that one decoded picture may take in memory.
inline constexpr std::size_t kImageDecodeLimit = std::size_t{512} << 20;

struct ImageOptions {
    std::optional<std::uint32_t> max_width;
    std::optional<std::uint32_t> max_height;
    std::optional<std::uint8_t> quality;
    std::optional<std::string> format;
};

// Reads the options record; a failure is the reason for the argument
// error (for example "invalid type: string \"a\", expected u32").
Result<ImageOptions> read_image_options(const nlohmann::ordered_json& record);

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

// The output size for a picture of `in` under the options' bounds.
Size fitted_size(Size in, const ImageOptions& options);

enum class ImageFormat { Unknown, Jpeg, Png, WebP, Gif, Bmp, Ico, Tiff, Svg };

// Recognises a format by its leading bytes; an SVG by its "<svg" element
// within the first kilobyte (after any XML prolog, comments or doctype). An
// SVG is drawn into pixels and stored as a picture like any other, so no
// script or outside reference it holds is ever kept.
ImageFormat sniff_image_format(std::string_view bytes);

// The whole of process_image after base64 decoding; errors carry their
// step's prefix ("image decode: ", "jpeg encode: ", ...).
Result<ProcessedMedia> process_image(std::string_view bytes, const ImageOptions& options);

}  // namespace qm
