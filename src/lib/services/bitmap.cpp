/*
 * Decodes BMP files and the best picture of an icon file into rows of RGB or RGBA bytes, top row
 * first. Both entry points check their container and then hand the bitmap header and what follows
 * to one shared decoder. That decoder settles the layout first: header, masks, palette, size limit
 * and pixel range. Only then does it allocate and walk the rows, which is why the pixel loop reads
 * without further range checks except for palette indexes. An icon picture stored as PNG is passed
 * back undecoded.
 */
#include "lib/services/bitmap.h"

#include <bit>
#include <cstring>

namespace qm {

namespace {

// Reads little-endian without a bounds check, as u32 does; callers must have checked the length
// first.
std::uint16_t u16(std::string_view d, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8));
}
std::uint32_t u32(std::string_view d, std::size_t at) {
    // Each byte is widened before the shift, since shifting a promoted signed int by 24 could
    // reach its sign bit.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 3])) << 24);
}

// One colour channel described by a bit mask.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    bool set(std::uint32_t m) {
        mask = m;
        // A zero mask means the channel is absent. It returns before the shift is derived, as a
        // count of 32 trailing zeros would make the later shifts undefined.
        if (m == 0) return true;
        shift = std::countr_zero(m);
        // For 0x7C00 the shift is 10 and the count 5, and the shifted mask equals 31, so it
        // passes. A mask of 5 has two bits but is not 3, so it is refused.
        bits = std::popcount(m);
        // Only one contiguous run of bits makes sense.
        return (m >> shift) == ((bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1));
    }
    std::uint8_t get(std::uint32_t px) const {
        if (mask == 0) return 0;
        std::uint64_t v = (px & mask) >> shift;
        std::uint64_t max = (bits == 32) ? 0xFFFFFFFFull : ((1ull << bits) - 1);
        // Scales to 0..255 with rounding: a 5-bit 16 gives (4080 + 15) / 31 = 132, and 31 gives
        // 255. The 64-bit type keeps the product from overflowing for wide masks.
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

struct Header {
    std::uint32_t header_size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // of the stored picture; negative: rows stored top down
    std::uint16_t bpp = 0;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0;
    Channel r, g, b, a;
    bool masks = false;
};

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// Decodes a device-independent bitmap starting at its header (`dib`).
// `pixels_at` is the offset of the rows within `dib` (0: right after the
// palette). For icons the stored height counts the AND mask as well.
Result<Bitmap> decode_dib(std::string_view dib, std::size_t pixels_at, bool icon, std::size_t limit) {
    using R = Result<Bitmap>;
    // Twelve bytes is the shortest header accepted, and enough to read the size field that selects
    // the layout.
    if (dib.size() < 12) return R::fail("truncated bitmap header");
    Header h;
    h.header_size = u32(dib, 0);
    if (h.header_size == 12) {
        // The short header has 16-bit fields and neither compression nor colour count, so those
        // keep their zero defaults: plain pixels and a full palette.
        h.width = u16(dib, 4);
        h.height = static_cast<std::int16_t>(u16(dib, 6));
        h.bpp = u16(dib, 10);
    } else if (h.header_size >= 40 && h.header_size <= 124) {
        if (dib.size() < h.header_size) return R::fail("truncated bitmap header");
        // The cast to a signed 32-bit value comes before widening, so a negative size stays
        // negative instead of becoming a huge positive one.
        h.width = static_cast<std::int32_t>(u32(dib, 4));
        h.height = static_cast<std::int32_t>(u32(dib, 8));
        h.bpp = u16(dib, 14);
        h.compression = u32(dib, 16);
        h.colours_used = u32(dib, 32);
    } else {
        return R::fail("unsupported bitmap header size " + std::to_string(h.header_size));
    }
    if (h.compression == kRle8 || h.compression == kRle4)
        return R::fail("run-length encoded bitmaps are not supported");
    if (h.compression != kRgb && h.compression != kBitFields && h.compression != kAlphaBitFields)
        return R::fail("unsupported bitmap compression " + std::to_string(h.compression));

    std::size_t after_header = h.header_size;
    if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
        if (h.bpp != 16 && h.bpp != 32) return R::fail("bit fields need 16 or 32 bits per pixel");
        // The masks start at offset 40 in either case: right behind a 40-byte header, or inside a
        // longer one. Only in the first case do they push the palette and pixels further back.
        std::size_t at = 40;
        std::size_t count = h.compression == kAlphaBitFields ? 4 : 3;
        if (h.header_size == 40) after_header += 4 * count;  // the masks follow the short header
        else if (h.header_size >= 56) count = 4;
        if (dib.size() < at + 4 * count) return R::fail("truncated bit masks");
        bool ok = h.r.set(u32(dib, at)) && h.g.set(u32(dib, at + 4)) && h.b.set(u32(dib, at + 8));
        if (count == 4) ok = ok && h.a.set(u32(dib, at + 12));
        if (!ok) return R::fail("bit masks are not contiguous");
        h.masks = true;
    } else if (h.bpp == 16) {
        // Without masks, 16-bit pixels are read as five bits per channel. The top bit is ignored
        // and alpha stays opaque.
        h.r.set(0x7C00);
        h.g.set(0x03E0);
        h.b.set(0x001F);
        h.masks = true;
    }
    if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
        return R::fail("unsupported bit depth " + std::to_string(h.bpp));

    const bool top_down = h.height < 0;
    // Held in 64 bits, so even the lowest 32-bit height can be negated.
    std::int64_t stored_h = top_down ? -h.height : h.height;
    if (icon) {
        if (top_down) return R::fail("icon bitmap stored top down");
        // Half the stored rows are colour and half are mask: a stored height of 64 means a 32-row
        // icon.
        stored_h /= 2;
    }
    if (h.width <= 0 || stored_h <= 0) return R::fail("bitmap has no pixels");
    const auto width = static_cast<std::uint64_t>(h.width);
    const auto height = static_cast<std::uint64_t>(stored_h);

    // The palette, for depths up to 8 bits.
    std::vector<std::uint8_t> palette;  // RGB triples
    const std::size_t entry = h.header_size == 12 ? 3 : 4;
    if (h.bpp <= 8) {
        // A colour count of zero means the full palette for the depth, such as 16 entries at 4
        // bits.
        std::uint64_t n = h.colours_used ? h.colours_used : (1u << h.bpp);
        if (n > 256) return R::fail("palette too large");
        if (after_header + n * entry > dib.size()) return R::fail("truncated palette");
        for (std::uint64_t i = 0; i < n; ++i) {
            std::size_t at = after_header + static_cast<std::size_t>(i) * entry;
            // Entries are stored blue, green, red and turned round here; the fourth byte of a
            // 4-byte entry is skipped.
            palette.push_back(static_cast<std::uint8_t>(dib[at + 2]));
            palette.push_back(static_cast<std::uint8_t>(dib[at + 1]));
            palette.push_back(static_cast<std::uint8_t>(dib[at]));
        }
        after_header += static_cast<std::size_t>(n) * entry;
    }
    if (pixels_at == 0) pixels_at = after_header;

    // A 32-bit picture carries alpha when it says so (a mask), and an icon
    // always; otherwise its fourth byte is padding.
    const bool alpha_from_pixels = (h.bpp == 32 && (icon || h.a.mask != 0));
    const int bands = (icon || h.a.mask != 0) ? 4 : 3;
    // Checked before anything is allocated. Dividing the limit instead of multiplying the area
    // avoids overflow; at three bands, 4000 x 3000 needs a limit of at least 36,000,000.
    if (width > limit || height > limit || width * height > limit / static_cast<std::uint64_t>(bands))
        return R::fail("the picture is larger than the decoding limit of " + std::to_string(limit) + " bytes");

    // Stored rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes, and
    // (120 + 31) / 32 * 4 gives 16. Mask rows follow the same rule at one bit per pixel.
    const std::uint64_t row_bytes = (width * h.bpp + 31) / 32 * 4;
    const std::uint64_t mask_row_bytes = (width + 31) / 32 * 4;
    const std::uint64_t need = row_bytes * height + (icon && h.bpp != 32 ? mask_row_bytes * height : 0);
    // The offset is tested first so that the subtraction cannot wrap below zero.
    if (pixels_at > dib.size() || need > dib.size() - pixels_at) {
        // Icons written without their AND mask are common; everything else must be whole.
        if (!(icon && pixels_at <= dib.size() && row_bytes * height <= dib.size() - pixels_at))
            return R::fail("truncated bitmap pixel data");
    }
    // False when an icon was let through without its full mask; its pixels then stay opaque.
    const bool have_and_mask = icon && h.bpp != 32 && need <= dib.size() - pixels_at;

    Bitmap out;
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.bands = bands;
    out.pixels.resize(static_cast<std::size_t>(width * height * static_cast<std::uint64_t>(bands)));
    const auto* base = reinterpret_cast<const unsigned char*>(dib.data() + pixels_at);
    for (std::uint64_t y = 0; y < height; ++y) {
        // Bottom-up storage is flipped here: with three rows, output row 0 comes from stored row
        // 2.
        const std::uint64_t src_row = top_down ? y : height - 1 - y;
        const unsigned char* row = base + src_row * row_bytes;
        std::uint8_t* dst = out.pixels.data() + y * width * static_cast<std::uint64_t>(bands);
        for (std::uint64_t x = 0; x < width; ++x, dst += bands) {
            std::uint8_t r = 0, g = 0, b = 0, a = 255;
            if (h.bpp <= 8) {
                std::uint64_t bit = x * h.bpp;
                unsigned v = row[bit / 8];
                // Packed pixels start at the high bits of a byte. At 4 bits, pixel 2 takes the
                // upper half of byte 1 (shift 4) and pixel 3 the lower half (shift 0).
                v = (v >> (8 - h.bpp - bit % 8)) & ((1u << h.bpp) - 1);
                // A palette may be shorter than the depth allows: with 10 colours at 4 bits, index
                // 9 is the last one accepted.
                if (v * 3 + 2 >= palette.size()) return R::fail("palette index out of range");
                r = palette[v * 3];
                g = palette[v * 3 + 1];
                b = palette[v * 3 + 2];
            } else if (h.bpp == 24) {
                b = row[x * 3];
                g = row[x * 3 + 1];
                r = row[x * 3 + 2];
            } else if (h.bpp == 16 || (h.bpp == 32 && h.masks)) {
                std::uint32_t px = h.bpp == 16 ? static_cast<std::uint32_t>(row[x * 2] | (row[x * 2 + 1] << 8))
                                               : static_cast<std::uint32_t>(row[x * 4]) | (row[x * 4 + 1] << 8) |
                                                     (row[x * 4 + 2] << 16) | (static_cast<std::uint32_t>(row[x * 4 + 3]) << 24);
                r = h.r.get(px);
                g = h.g.get(px);
                b = h.b.get(px);
                // An alpha mask takes precedence; without one, a masked 32-bit icon uses its
                // fourth byte.
                if (h.a.mask != 0) a = h.a.get(px);
                else if (alpha_from_pixels) a = row[x * 4 + 3];
            } else {  // 32 bits, plain BGRA / BGRx
                b = row[x * 4];
                g = row[x * 4 + 1];
                r = row[x * 4 + 2];
                if (alpha_from_pixels) a = row[x * 4 + 3];
            }
            dst[0] = r;
            dst[1] = g;
            dst[2] = b;
            if (bands == 4) dst[3] = a;
        }
        if (have_and_mask) {
            // The mask rows follow all the colour rows, in the same bottom-up order. A set bit
            // makes its pixel fully transparent, and the leftmost pixel is the highest bit: pixel
            // 10 is bit 5 of byte 1.
            const unsigned char* mask = base + row_bytes * height + src_row * mask_row_bytes;
            std::uint8_t* px = out.pixels.data() + y * width * 4;
            for (std::uint64_t x = 0; x < width; ++x)
                if ((mask[x / 8] >> (7 - x % 8)) & 1) px[x * 4 + 3] = 0;
        }
    }
    return R::ok(std::move(out));
}

}  // namespace

Result<Bitmap> decode_bmp(std::string_view file, std::size_t limit) {
    if (file.size() < 14 || file[0] != 'B' || file[1] != 'M') return Result<Bitmap>::fail("not a BMP file");
    std::uint32_t offset = u32(file, 10);
    // An offset below 14 would point into the file header and wrap in the subtraction below.
    if (offset < 14 || offset > file.size()) return Result<Bitmap>::fail("pixel data offset out of range");
    // The decoder counts from the bitmap header, so the 14 bytes before it come off both the data
    // and the offset.
    return decode_dib(file.substr(14), offset - 14, false, limit);
}

Result<IconImage> decode_ico(std::string_view file, std::size_t limit) {
    using R = Result<IconImage>;
    if (file.size() < 6 || u16(file, 0) != 0 || u16(file, 2) != 1) return R::fail("not an icon file");
    const std::size_t count = u16(file, 4);
    if (count == 0) return R::fail("the icon holds no pictures");
    if (file.size() < 6 + count * 16) return R::fail("truncated icon directory");
    // The count serves as "none chosen yet", as no valid index reaches it.
    std::size_t best = count;
    std::uint64_t best_area = 0;
    unsigned best_bpp = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t at = 6 + i * 16;
        std::uint64_t w = static_cast<unsigned char>(file[at]);
        std::uint64_t hgt = static_cast<unsigned char>(file[at + 1]);
        // One byte cannot hold 256, so the directory writes it as 0. These sizes only rank the
        // entries; the decoded size comes from the picture's own header.
        if (w == 0) w = 256;
        if (hgt == 0) hgt = 256;
        unsigned bpp = u16(file, at + 6);
        // Largest area wins, then the higher bit depth; on a full tie the earlier entry stays. A
        // 32 x 32 entry at 32 bits beats one at 8 bits but loses to any 48 x 48.
        if (best == count || w * hgt > best_area || (w * hgt == best_area && bpp > best_bpp)) {
            best = i;
            best_area = w * hgt;
            best_bpp = bpp;
        }
    }
    const std::size_t at = 6 + best * 16;
    const std::uint32_t size = u32(file, at + 8);
    const std::uint32_t offset = u32(file, at + 12);
    // Comparing the size with what remains after the offset avoids a 32-bit sum that could wrap
    // round.
    if (offset > file.size() || size > file.size() - offset) return R::fail("icon picture lies outside the file");
    std::string_view data = file.substr(offset, size);
    IconImage out;
    static constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (data.size() >= 8 && std::memcmp(data.data(), kPng, 8) == 0) {
        out.is_png = true;
        out.png = data;
        return R::ok(std::move(out));
    }
    // Zero places the pixels right after the palette, since a directory entry only locates the
    // picture as a whole. If this picture fails, no other entry is tried.
    auto bmp = decode_dib(data, 0, true, limit);
    if (!bmp) return R::fail(bmp.error());
    out.bitmap = std::move(bmp.value());
    return R::ok(std::move(out));
}

}  // namespace qm
