#pragma once
// Decoders for the two picture formats without a library of their own here:
// Windows bitmaps (BMP) and icons (ICO).
#include "lib/services/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// An 8-bit picture, rows top to bottom, 3 (RGB) or 4 (RGBA) bands.
struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bands = 3;
    std::vector<std::uint8_t> pixels;
};

// A BMP file (uncompressed or bit-field rows of 1, 4, 8, 16, 24 or 32 bits).
// Refuses pictures whose decoded size would pass `limit` bytes.
Result<Bitmap> decode_bmp(std::string_view file, std::size_t limit);

// The picture an icon file holds best (largest, then deepest): either the
// PNG bytes of that entry, or its bitmap decoded.
struct IconImage {
    bool is_png = false;
    std::string_view png;
    Bitmap bitmap;
};
Result<IconImage> decode_ico(std::string_view file, std::size_t limit);

}  // namespace qm
