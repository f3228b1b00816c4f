/*
 * Checks the picture pipeline from end to end: it builds small pictures in memory, sends them
 * through qm::process_image and reads the stored result back. A test paints a Pixels, encodes it
 * with the image library or with the hand-written bitmap and icon writers, and hands over the
 * bytes. The result is decoded from base64 and then opened with libvips for its pixels or walked
 * segment by segment as a JPEG. Sizing and format detection are also tested on their own, and the
 * last test goes through the command with its argument checks. The image library has to be started
 * before anything here calls it.
 */
#include "lib/services/base64.h"
#include "lib/services/digest.h"
#include "lib/services/image.h"
#include "service_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vips/vips.h>
#include <zlib.h>

#include <cmath>
#include <functional>

using qm::Json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// ---- fixtures: small pictures encoded by the image library or by hand ----

struct Pixels {
    int width, height, bands;
    // Holds width * height * bands samples, interleaved by pixel, rows from the top down and
    // without padding.
    std::vector<std::uint8_t> data;
    // Points at the first sample of a pixel: with width 40 and 3 bands, (1, 2) is at (2 * 40 + 1)
    // * 3 = 243. There is no bounds check, and resizing data invalidates the pointer.
    std::uint8_t* at(int x, int y) { return &data[static_cast<std::size_t>((y * width + x) * bands)]; }
};

// A picture whose colour depends on the position, so that a mirrored or
// rotated result would show.
Pixels pattern(int w, int h, int bands) {
    Pixels p{w, h, bands, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * bands))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* px = p.at(x, y);
            // Red changes between left and right, green between top and bottom, blue is constant,
            // and alpha drops to 128 on the right. That gives four colours, one per quadrant,
            // which the palette writer below depends on. With one band only the red value is used.
            const std::uint8_t v[4] = {static_cast<std::uint8_t>(x < w / 2 ? 220 : 20), static_cast<std::uint8_t>(y < h / 2 ? 40 : 200),
                                       90, static_cast<std::uint8_t>(x < w / 2 ? 255 : 128)};
            if (bands == 1) px[0] = v[0];
            else for (int b = 0; b < bands; ++b) px[b] = v[b];
        }
    return p;
}

void start_vips() {
    // The static runs the start-up once, however often this is called; VIPS_INIT returns 0 on
    // success. A failed ASSERT leaves only this function, so the caller still carries on.
    static bool started = VIPS_INIT("quillmer-tests") == 0;
    ASSERT_TRUE(started);
}

VipsImage* to_vips(const Pixels& p) {
    // Copies the samples, so the Pixels may go away while the image lives on. The caller owns the
    // image returned and must unref it.
    VipsImage* raw = vips_image_new_from_memory_copy(p.data.data(), p.data.size(), p.width, p.height, p.bands, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    // Only sets the colour interpretation, which a bare memory image lacks. The new image keeps
    // its own reference to raw, so ours can be released right after.
    vips_copy(raw, &out, "interpretation", p.bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W, nullptr);
    g_object_unref(raw);
    return out;
}

using Saver = std::function<int(VipsImage*, void**, std::size_t*)>;

std::string encode(const Pixels& p, const Saver& save) {
    start_vips();
    VipsImage* im = to_vips(p);
    void* buf = nullptr;
    std::size_t len = 0;
    // The saver allocates the buffer and returns 0 on success. The bytes are copied into the
    // string before g_free releases the buffer.
    int rc = save(im, &buf, &len);
    g_object_unref(im);
    EXPECT_EQ(rc, 0) << vips_error_buffer();
    std::string out(static_cast<char*>(buf), len);
    g_free(buf);
    return out;
}

std::string jpeg_of(const Pixels& p, int q = 95) {
    // The nullptr ends the option list of the variadic call; without it libvips would read past
    // the arguments.
    return encode(p, [q](VipsImage* i, void** b, std::size_t* l) { return vips_jpegsave_buffer(i, b, l, "Q", q, nullptr); });
}
std::string png_of(const Pixels& p) {
    return encode(p, [](VipsImage* i, void** b, std::size_t* l) { return vips_pngsave_buffer(i, b, l, nullptr); });
}

// Writes the low byte first, as bitmap and icon files expect: 513 becomes the bytes 01 02. PNG
// numbers go the other way and are written separately further down.
void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A Windows bitmap header (40 bytes) for `bpp` bits and `compression`.
std::string info_header(int w, int h, int bpp, std::uint32_t compression, std::uint32_t colours = 0) {
    // The order of the fields fixes their offsets, and the undecodable-input test patches them by
    // number: width is at 4, height at 8 and compression at 16.
    std::string s;
    put32(s, 40);
    put32(s, static_cast<std::uint32_t>(w));
    // A positive height declares the rows to be stored bottom up, which is the order bmp_rows
    // writes.
    put32(s, static_cast<std::uint32_t>(h));
    put16(s, 1);
    put16(s, static_cast<unsigned>(bpp));
    put32(s, compression);
    put32(s, 0);
    put32(s, 2835);
    put32(s, 2835);
    put32(s, colours);
    put32(s, 0);
    return s;
}

// The file header takes 14 bytes. The caller gives pixels_at counted from the start of dib, so 14
// is added: a plain 24-bit bitmap with its 40-byte header has its pixels at 54.
std::string with_file_header(const std::string& dib, std::size_t pixels_at) {
    std::string s = "BM";
    put32(s, static_cast<std::uint32_t>(14 + dib.size()));
    put32(s, 0);
    put32(s, static_cast<std::uint32_t>(14 + pixels_at));
    return s + dib;
}

// Rows bottom up, each padded to four bytes.
std::string bmp_rows(const Pixels& p, int bpp, const std::function<void(std::string&, const std::uint8_t*)>& px) {
    std::string rows;
    // Rounds the bits of a row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 +
    // 31) / 32 = 4 words, so 16 bytes of which 15 are used.
    const std::size_t row_bytes = static_cast<std::size_t>((p.width * bpp + 31) / 32 * 4);
    for (int y = p.height - 1; y >= 0; --y) {
        std::string row;
        // The cast is needed only because at has no const form; px receives a const pointer and
        // cannot change the picture.
        for (int x = 0; x < p.width; ++x) px(row, const_cast<Pixels&>(p).at(x, y));
        row.resize(row_bytes, '\0');
        rows += row;
    }
    return rows;
}

std::string bmp24_of(const Pixels& p) {
    std::string dib = info_header(p.width, p.height, 24, 0);
    // Taken before the rows are appended, so that it measures the header alone and marks where the
    // pixels begin.
    const std::size_t at = dib.size();
    dib += bmp_rows(p, 24, [](std::string& r, const std::uint8_t* c) { r += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0])}; });
    return with_file_header(dib, at);
}

// 32 bits with explicit masks including alpha (BI_BITFIELDS, masks after the header).
std::string bmp32_alpha_of(const Pixels& p) {
    std::string dib = info_header(p.width, p.height, 32, 3);
    put32(dib, 0x00FF0000);
    put32(dib, 0x0000FF00);
    put32(dib, 0x000000FF);
    // The short header has room for three masks only; a V3 header is needed for alpha,
    // so this one is rebuilt as 56 bytes with the masks inside.
    std::string v3 = info_header(p.width, p.height, 32, 3);
    // Changes the low byte of the size field from 40 to 56, which makes room for the four 4-byte
    // masks that follow as part of the header.
    v3[0] = 56;
    put32(v3, 0x00FF0000);
    put32(v3, 0x0000FF00);
    put32(v3, 0x000000FF);
    put32(v3, 0xFF000000);
    const std::size_t at = v3.size();
    // The masks describe a 32-bit number stored low byte first, so blue comes first in the file
    // and alpha, the highest byte, last.
    v3 += bmp_rows(p, 32, [](std::string& r, const std::uint8_t* c) {
        r += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0]), static_cast<char>(c[3])};
    });
    return with_file_header(v3, at);
}

// 8 bits with a palette of the picture's four colours.
std::string bmp8_of(const Pixels& p) {
    std::vector<std::array<std::uint8_t, 3>> colours;
    std::string dib = info_header(p.width, p.height, 8, 0, 4);
    // Finds a colour in the palette or adds it, so indices follow the order of first use. As rows
    // are written bottom up, the bottom left colour gets index 0.
    auto index_of = [&](const std::uint8_t* c) {
        for (std::size_t i = 0; i < colours.size(); ++i)
            if (colours[i] == std::array<std::uint8_t, 3>{c[0], c[1], c[2]}) return static_cast<int>(i);
        colours.push_back({c[0], c[1], c[2]});
        return static_cast<int>(colours.size() - 1);
    };
    // The rows must be built before the palette is written, since building them is what fills it.
    std::string rows = bmp_rows(p, 8, [&](std::string& r, const std::uint8_t* c) { r += static_cast<char>(index_of(c)); });
    // The header promises four entries, so a picture with fewer colours is filled up with black. A
    // fifth colour would be cut off here while pixels still pointed at it.
    colours.resize(4);
    for (auto& c : colours) dib += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0]), '\0'};
    // The header and four palette entries of four bytes each: 40 + 16 = 56.
    const std::size_t at = dib.size();
    return with_file_header(dib + rows, at);
}

// An icon holding a small 24-bit bitmap (with an AND mask) and, when
// `png` is given, a larger PNG entry.
std::string ico_of(const Pixels& small, const std::string* png, int png_side) {
    // The height in an icon's bitmap header covers the colour rows and the mask together, so a 16
    // x 16 picture states 32. An icon entry has no 14-byte file header.
    std::string dib = info_header(small.width, small.height * 2, 24, 0);
    dib += bmp_rows(small, 24, [](std::string& r, const std::uint8_t* c) { r += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0])}; });
    // AND mask: the left column transparent.
    const std::size_t mask_row = static_cast<std::size_t>((small.width + 31) / 32 * 4);
    for (int y = 0; y < small.height; ++y) {
        std::string row(mask_row, '\0');
        // The highest bit of the first byte is the leftmost pixel. A set bit means transparent,
        // and the other bits stay clear.
        row[0] = static_cast<char>(0x80);
        dib += row;
    }
    const int count = png ? 2 : 1;
    std::string s;
    put16(s, 0);
    put16(s, 1);
    put16(s, static_cast<unsigned>(count));
    // The picture data starts after the 6-byte header and 16 bytes for each entry: at 22 with one
    // picture, at 38 with two.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(count);
    // Each entry moves offset on by its own size, so entries must be added in the same order as
    // their data is appended below.
    auto entry = [&](int w, int h, int bpp, std::size_t size) {
        s += static_cast<char>(w & 0xFF);
        s += static_cast<char>(h & 0xFF);
        s += '\0';
        s += '\0';
        put16(s, 1);
        put16(s, static_cast<unsigned>(bpp));
        put32(s, static_cast<std::uint32_t>(size));
        put32(s, offset);
        offset += static_cast<std::uint32_t>(size);
    };
    // Here the real height is stated, not the doubled one from the bitmap header.
    entry(small.width, small.height, 24, dib.size());
    if (png) entry(png_side, png_side, 32, png->size());
    s += dib;
    if (png) s += *png;
    return s;
}

// ---- reading results back ----

struct Decoded {
    int width = 0, height = 0, bands = 0;
    VipsBandFormat format = VIPS_FORMAT_UCHAR;
    // Returns one value per band as a double, whatever the sample format, so 8-bit and 16-bit
    // results are read the same way. The array libvips allocates is freed after the copy.
    std::vector<double> pixel(int x, int y) const {
        double* v = nullptr;
        int n = 0;
        vips_getpoint(image, &v, &n, x, y, nullptr);
        std::vector<double> out(v, v + n);
        g_free(v);
        return out;
    }
    // Owned by the struct and released in its destructor. A copied struct would release it twice,
    // which is why decode_back hands out a unique_ptr.
    VipsImage* image = nullptr;
    ~Decoded() {
        if (image) g_object_unref(image);
    }
};

std::unique_ptr<Decoded> decode_back(const std::string& bytes) {
    start_vips();
    auto d = std::make_unique<Decoded>();
    d->image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    if (!d->image) return nullptr;
    // Opening from a buffer decodes lazily and goes on reading the caller's bytes. The copy in
    // memory forces the decoding now, so callers can pass a temporary string and use the pixels
    // after it is gone.
    VipsImage* mem = vips_image_copy_memory(d->image);
    g_object_unref(d->image);
    d->image = mem;
    d->width = mem->Xsize;
    d->height = mem->Ysize;
    d->bands = mem->Bands;
    d->format = mem->BandFmt;
    return d;
}

void expect_near(const std::vector<double>& got, const std::vector<double>& want, double tolerance, const std::string& what) {
    // The result may have more bands than are compared, so three expected colours also fit a
    // picture with alpha. Too few bands ends only this helper, not the test.
    ASSERT_GE(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " band " << i;
}

// The segments of a JPEG stream up to the start of scan.
struct JpegInfo {
    std::vector<int> markers;
    int sof = -1;
    int components = 0;
    // One byte per component, with the horizontal factor in the upper four bits and the vertical
    // one in the lower four.
    std::vector<int> sampling;
    std::vector<std::vector<int>> tables;  // quantisation tables, zig-zag order
};

JpegInfo jpeg_info(const std::string& j) {
    JpegInfo info;
    // Skips the two-byte start marker, which has no length field.
    std::size_t i = 2;
    while (i + 4 <= j.size() && static_cast<unsigned char>(j[i]) == 0xFF) {
        int marker = static_cast<unsigned char>(j[i + 1]);
        // The length is stored high byte first and counts its own two bytes but not the marker,
        // hence the step of 2 + len at the end of the loop.
        std::size_t len = static_cast<std::size_t>(static_cast<unsigned char>(j[i + 2]) << 8 | static_cast<unsigned char>(j[i + 3]));
        info.markers.push_back(marker);
        const char* seg = j.data() + i + 4;
        // C0 to CF are frame headers, except C4, C8 and CC. After the length come one byte of
        // precision and two each for height and width, so the component count is at seg[5]. Three
        // bytes per component follow, and the sampling byte is the second of them: seg[7],
        // seg[10], seg[13].
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            info.sof = marker;
            info.components = static_cast<unsigned char>(seg[5]);
            for (int c = 0; c < info.components; ++c) info.sampling.push_back(static_cast<unsigned char>(seg[6 + c * 3 + 1]));
        }
        if (marker == 0xDB) {
            // One segment may hold several tables, each an id byte and 64 one-byte entries: a
            // length of 67 holds one table, 132 holds two.
            for (std::size_t k = 0; k + 65 <= len - 2; k += 65) {
                std::vector<int> t;
                for (int e = 0; e < 64; ++e) t.push_back(static_cast<unsigned char>(seg[k + 1 + static_cast<std::size_t>(e)]));
                info.tables.push_back(t);
            }
        }
        // What follows the scan header is compressed data without segment lengths, so the walk has
        // to stop here.
        if (marker == 0xDA) break;
        i += 2 + len;
    }
    return info;
}

qm::ImageOptions options(std::optional<std::uint32_t> mw, std::optional<std::uint32_t> mh, std::optional<std::string> format = std::nullopt,
                         std::optional<std::uint8_t> quality = std::nullopt) {
    // The struct takes quality before format while this helper takes it last, so the order of the
    // two differs on purpose of the aggregate's field order.
    return qm::ImageOptions{mw, mh, quality, std::move(format)};
}

std::string stored_bytes(const qm::ProcessedMedia& m) { return qm::base64_decode(m.data_b64).value(); }

}  // namespace

TEST(ImageFitTest, ShrinksToTheBoxAndNeverEnlarges) {
    using S = qm::Size;
    struct Case {
        S in;
        std::optional<std::uint32_t> mw, mh;
        S out;
    };
    // The tighter bound decides: 800 x 600 into 2048 x 300 scales by 300 / 600 and gives 400 x
    // 300, and 10 x 10 into 3 x 7 gives 3 x 3. A bound left out is derived from the other one, and
    // no side drops below 1, not even for a bound of 0.
    const Case cases[] = {
        {{4000, 3000}, 2048, 2048, {2048, 1536}},
        {{3000, 4000}, 2048, 2048, {1536, 2048}},
        {{1000, 333}, 500, std::nullopt, {498, 166}},  // height bound 166.5 truncated, then scale 166/333
        {{333, 1000}, std::nullopt, 500, {166, 498}},
        {{800, 600}, 2048, 2048, {800, 600}},
        {{800, 600}, std::nullopt, std::nullopt, {800, 600}},
        {{800, 600}, 800, 600, {800, 600}},
        {{800, 600}, 2048, 300, {400, 300}},  // one bound is enough to shrink
        {{800, 600}, 0, 0, {1, 1}},
        {{800, 600}, 0, std::nullopt, {1, 1}},
        {{100, 3}, 10, std::nullopt, {10, 1}},  // the height bound 0.3 is kept at 1, not truncated to 0
        {{3000, 2}, 1000, std::nullopt, {1000, 1}},
        {{2, 3000}, std::nullopt, 1000, {1, 1000}},
        {{101, 101}, 50, 50, {50, 50}},
        {{10, 10}, 3, 7, {3, 3}},
    };
    for (const auto& c : cases) {
        S got = qm::fitted_size(c.in, options(c.mw, c.mh));
        EXPECT_EQ(got, c.out) << c.in.width << "x" << c.in.height << " -> " << got.width << "x" << got.height;
    }
}

TEST(ImageFormatTest, RecognisesFormatsByTheirLeadingBytesOnly) {
    using F = qm::ImageFormat;
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes inside these literals; as plain C strings they would end
    // at the first one. The near misses matter as well: RIFF without WEBP, an icon header with
    // type 2, and an svg tag that starts only after 1024 spaces all stay unknown.
    const std::pair<std::string, F> cases[] = {
        {"\xFF\xD8\xFF\xE0"s, F::Jpeg}, {"\x89PNG\r\n\x1A\n...."s, F::Png}, {"RIFF\0\0\0\0WEBPVP8L"s, F::WebP},
        {"RIFF\0\0\0\0WAVEfmt "s, F::Unknown}, {"GIF89a"s, F::Gif}, {"GIF87a"s, F::Gif}, {"II*\0"s, F::Tiff},
        {"MM\0*"s, F::Tiff}, {"BM...."s, F::Bmp}, {"\0\0\1\0\1\0"s, F::Ico}, {"\0\0\2\0"s, F::Unknown},
        {"hello"s, F::Unknown}, {""s, F::Unknown}, {"<?xml version=\"1.0\"?>\n<svg width=\"1\"/>"s, F::Svg},
        {std::string(1024, ' ') + "<svg/>", F::Unknown},
    };
    for (const auto& [bytes, want] : cases) EXPECT_EQ(qm::sniff_image_format(bytes), want) << bytes;
}

TEST(ProcessImageTest, DecodesEachFormatAndKeepsItsPixelsInPlace) {
    const Pixels rgb = pattern(40, 30, 3);
    const Pixels rgba = pattern(40, 30, 4);
    // Larger than the 16 x 16 bitmap placed beside it, so the size of the result tells which icon
    // entry was taken.
    const std::string png48 = png_of(pattern(48, 48, 4));
    struct Case {
        const char* what;
        std::string bytes;
        int width, height;
        double tolerance;  // lossy sources
    };
    const Case cases[] = {
        {"jpeg", jpeg_of(rgb), 40, 30, 12},
        {"png", png_of(rgb), 40, 30, 0},
        {"png with alpha", png_of(rgba), 40, 30, 0},
        {"webp", encode(rgb, [](VipsImage* i, void** b, std::size_t* l) { return vips_webpsave_buffer(i, b, l, "lossless", TRUE, nullptr); }), 40, 30, 0},
        {"gif", encode(rgb, [](VipsImage* i, void** b, std::size_t* l) { return vips_gifsave_buffer(i, b, l, nullptr); }), 40, 30, 8},
        {"tiff", encode(rgb, [](VipsImage* i, void** b, std::size_t* l) { return vips_tiffsave_buffer(i, b, l, nullptr); }), 40, 30, 0},
        {"bmp 24-bit", bmp24_of(rgb), 40, 30, 0},
        {"bmp 32-bit with alpha mask", bmp32_alpha_of(rgba), 40, 30, 0},
        {"bmp 8-bit palette", bmp8_of(rgb), 40, 30, 0},
        {"ico with a bitmap", ico_of(pattern(16, 16, 3), nullptr, 0), 16, 16, 0},
        {"ico picks its larger png", ico_of(pattern(16, 16, 3), &png48, 48), 48, 48, 0},
    };
    for (const auto& c : cases) {
        // Asking for PNG keeps the output lossless, so any difference in the pixels comes from the
        // source format or from decoding it.
        auto r = qm::process_image(c.bytes, options(std::nullopt, std::nullopt, "png"));
        ASSERT_TRUE(r) << c.what << ": " << r.error();
        const auto& m = r.value();
        EXPECT_EQ(m.width, static_cast<std::uint32_t>(c.width)) << c.what;
        EXPECT_EQ(m.height, static_cast<std::uint32_t>(c.height)) << c.what;
        // Counts the encoded bytes handed in, not the decoded pixels.
        EXPECT_EQ(m.original_size, c.bytes.size()) << c.what;
        EXPECT_EQ(m.mime_type, "image/png");
        auto back = decode_back(stored_bytes(m));
        ASSERT_TRUE(back) << c.what;
        ASSERT_EQ(back->width, c.width);
        // Top left is red-ish and dark in green, bottom right the opposite.
        const int w = c.width, h = c.height;
        // Reads one pixel in from the corner, which also keeps clear of the icon's transparent
        // column 0. The extra 1 allows for rounding even in lossless sources.
        expect_near(back->pixel(1, 1), {220, 40, 90}, c.tolerance + 1, std::string(c.what) + " top left");
        expect_near(back->pixel(w - 2, h - 2), {20, 200, 90}, c.tolerance + 1, std::string(c.what) + " bottom right");
    }
    // Alpha survives into PNG: the right half of the pattern is half transparent.
    auto bmp = qm::process_image(bmp32_alpha_of(rgba), options(std::nullopt, std::nullopt, "png"));
    auto back = decode_back(stored_bytes(bmp.value()));
    ASSERT_EQ(back->bands, 4);
    // x = 38 lies in the right half of the 40-pixel picture, where the pattern sets alpha to 128;
    // x = 1 lies in the opaque left half.
    EXPECT_EQ(back->pixel(38, 28)[3], 128);
    EXPECT_EQ(back->pixel(1, 1)[3], 255);
    // The icon's AND mask makes its left column transparent.
    auto ico = qm::process_image(ico_of(pattern(16, 16, 3), nullptr, 0), options(std::nullopt, std::nullopt, "png"));
    auto ico_back = decode_back(stored_bytes(ico.value()));
    // The bitmap in the icon has 24 bits and no alpha of its own, so the fourth band can only come
    // from the mask.
    ASSERT_EQ(ico_back->bands, 4);
    EXPECT_EQ(ico_back->pixel(0, 5)[3], 0);
    EXPECT_EQ(ico_back->pixel(1, 5)[3], 255);
}

TEST(ProcessImageTest, ShrinksARealPictureToTheBox) {
    const std::string big = jpeg_of(pattern(4000, 3000, 3), 80);
    auto r = qm::process_image(big, options(2048, 2048));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value().width, 2048u);
    EXPECT_EQ(r.value().height, 1536u);
    auto back = decode_back(stored_bytes(r.value()));
    EXPECT_EQ(back->width, 2048);
    EXPECT_EQ(back->height, 1536);
    // No format was asked for, so the result is a JPEG and the colour needs some tolerance.
    expect_near(back->pixel(10, 10), {220, 40, 90}, 12, "shrunk top left");

    // Takes the truncation case of the size test through the whole pipeline: the height bound
    // 166.5 becomes 166, and the width follows as 498.
    auto odd = qm::process_image(png_of(pattern(1000, 333, 3)), options(500, std::nullopt, "png"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd.value().width, 498u);
    EXPECT_EQ(odd.value().height, 166u);
    auto tiny = qm::process_image(png_of(pattern(80, 60, 3)), options(0, 0, "webp"));
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny.value().width, 1u);
    EXPECT_EQ(tiny.value().height, 1u);
}

TEST(ProcessImageTest, CameraOrientationIsNotAppliedAndNoMetadataIsKept) {
    start_vips();
    const Pixels p = pattern(60, 20, 3);
    const std::string rotated = encode(p, [](VipsImage* i, void** b, std::size_t* l) {
        VipsImage* tagged = nullptr;
        vips_copy(i, &tagged, nullptr);
        // The tag is set on a copy, since an image that others may share should not be changed.
        // Had it been applied, the 60 x 20 picture would come out as 20 x 60.
        vips_image_set_int(tagged, "orientation", 6);  // "rotate 90° clockwise to view"
        int rc = vips_jpegsave_buffer(tagged, b, l, "Q", 95, nullptr);
        g_object_unref(tagged);
        return rc;
    });
    ASSERT_NE(rotated.find("Exif"), std::string::npos);  // the fixture does carry the tag
    auto r = qm::process_image(rotated, options(std::nullopt, std::nullopt));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value().width, 60u);
    EXPECT_EQ(r.value().height, 20u);
    const std::string out = stored_bytes(r.value());
    const JpegInfo info = jpeg_info(out);
    EXPECT_EQ(std::count(info.markers.begin(), info.markers.end(), 0xE0), 1);  // JFIF only
    // These markers carry metadata such as Exif and colour profiles, so not one of them may appear
    // in the output.
    for (int app = 0xE1; app <= 0xEF; ++app)
        EXPECT_EQ(std::count(info.markers.begin(), info.markers.end(), app), 0) << std::hex << app;
    auto back = decode_back(out);
    // A turned picture would show the source's bottom left corner here, with green at 200 instead
    // of 40.
    expect_near(back->pixel(2, 2), {220, 40, 90}, 12, "stored, not turned");
}

TEST(ProcessImageTest, JpegIsBaselineFullResolutionWithScaledStandardTables) {
    // The luminance and chrominance tables of the JPEG standard, zig-zag order.
    const std::vector<int> lum = {16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40, 26, 24, 22, 22, 24, 49,
                                  35, 37, 29, 40, 58, 51, 61, 60, 57, 51, 56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56,
                                  80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
    auto scaled = [&](int q) {
        // The usual scaling of the standard tables. Quality 85 gives factor 30, so the first entry
        // 16 becomes (480 + 50) / 100 = 5. Quality 50 leaves the table as it is, quality 1 has
        // factor 5000 and ends at 255 for 16, and quality 100 has factor 0, so every entry is
        // raised to 1.
        const int factor = q < 50 ? 5000 / q : 200 - 2 * q;
        std::vector<int> t;
        for (int e : lum) t.push_back(std::clamp((e * factor + 50) / 100, 1, 255));
        return t;
    };
    const std::string src = png_of(pattern(32, 24, 3));
    struct Case {
        std::optional<std::uint8_t> asked;
        int used;
    };
    // Pairs the quality asked for with the one used: none means 85, 0 is raised to 1, and values
    // above 100 are lowered to 100.
    for (auto [asked, used] : {Case{std::nullopt, 85}, Case{0, 1}, Case{50, 50}, Case{150, 100}, Case{255, 100}, Case{20, 20}}) {
        auto r = qm::process_image(src, options(std::nullopt, std::nullopt, std::nullopt, asked));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r.value().quality, used);
        EXPECT_EQ(r.value().compression, "jpeg");
        EXPECT_EQ(r.value().file_ext, "jpg");
        const JpegInfo info = jpeg_info(stored_bytes(r.value()));
        EXPECT_EQ(info.sof, 0xC0) << "baseline";
        EXPECT_EQ(info.components, 3);
        // 0x11 is a factor of one in both directions, so each component has the full resolution.
        EXPECT_EQ(info.sampling, (std::vector<int>{0x11, 0x11, 0x11})) << "no chroma subsampling";
        ASSERT_GE(info.tables.size(), 1u);
        EXPECT_EQ(info.tables[0], scaled(used)) << "quality " << used;
    }
}

TEST(ProcessImageTest, EncoderChoiceFollowsTheFormatTextExactly) {
    const std::string src = png_of(pattern(20, 10, 3));
    struct Case {
        std::optional<std::string> format;
        const char* mime;
        const char* ext;
        bool has_quality;
    };
    // Only the exact lower-case texts png and webp leave JPEG. Everything else, including PNG in
    // capitals, an empty text and gif, falls back to JPEG without an error.
    const Case cases[] = {
        {std::nullopt, "image/jpeg", "jpg", true}, {"jpeg", "image/jpeg", "jpg", true}, {"jpg", "image/jpeg", "jpg", true},
        {"png", "image/png", "png", false},        {"webp", "image/webp", "webp", false}, {"JPG", "image/jpeg", "jpg", true},
        {"gif", "image/jpeg", "jpg", true},        {"", "image/jpeg", "jpg", true},        {"PNG", "image/jpeg", "jpg", true},
    };
    for (const auto& c : cases) {
        // Quality 90 is passed each time, yet PNG and WebP must answer without a quality, since it
        // has no effect on them.
        auto r = qm::process_image(src, options(std::nullopt, std::nullopt, c.format, 90));
        ASSERT_TRUE(r) << r.error();
        const auto& m = r.value();
        EXPECT_EQ(m.mime_type, c.mime) << c.format.value_or("(none)");
        EXPECT_EQ(m.file_ext, c.ext);
        EXPECT_EQ(m.quality.has_value(), c.has_quality);
        const std::string out = stored_bytes(m);
        // Size and checksum describe the decoded bytes, not the base64 text in the record.
        EXPECT_EQ(m.stored_size, out.size());
        EXPECT_EQ(m.checksum, qm::sha256_hex(out));
        EXPECT_EQ(qm::sniff_image_format(out), c.has_quality ? qm::ImageFormat::Jpeg : (std::string(c.ext) == "png" ? qm::ImageFormat::Png : qm::ImageFormat::WebP));
    }
    // WebP is lossless: every pixel comes back exactly.
    const Pixels p = pattern(20, 10, 3);
    auto webp = qm::process_image(png_of(p), options(std::nullopt, std::nullopt, "webp"));
    auto back = decode_back(stored_bytes(webp.value()));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            auto px = back->pixel(x, y);
            const auto* want = const_cast<Pixels&>(p).at(x, y);
            // ASSERT ends the test at the first wrong pixel; EXPECT could report up to 200 of them
            // three times over.
            ASSERT_EQ(px[0], want[0]);
            ASSERT_EQ(px[1], want[1]);
            ASSERT_EQ(px[2], want[2]);
        }
}

TEST(ProcessImageTest, PixelFormatsCarryOverAsTheEncoderAllows) {
    start_vips();
    // A transparent PNG turned into JPEG keeps the stored colours: no white fill.
    Pixels clear{16, 16, 4, {}};
    // Alpha 0 throughout with a definite colour beneath: blending onto white would give 255, 255,
    // 255 instead of 200, 30, 30.
    for (int i = 0; i < 16 * 16; ++i) clear.data.insert(clear.data.end(), {200, 30, 30, 0});
    auto j = qm::process_image(png_of(clear), options(std::nullopt, std::nullopt, "jpeg", 100));
    ASSERT_TRUE(j) << j.error();
    auto jb = decode_back(stored_bytes(j.value()));
    EXPECT_EQ(jb->bands, 3);
    expect_near(jb->pixel(8, 8), {200, 30, 30}, 3, "transparent pixel colour");

    // Grey becomes three equal components in JPEG.
    auto g = qm::process_image(png_of(pattern(16, 16, 1)), options(std::nullopt, std::nullopt, "jpeg", 100));
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(jpeg_info(stored_bytes(g.value())).components, 3);
    auto gb = decode_back(stored_bytes(g.value()));
    auto px = gb->pixel(2, 2);
    EXPECT_NEAR(px[0], 220, 3);
    EXPECT_NEAR(px[0], px[1], 2);
    EXPECT_NEAR(px[1], px[2], 2);

    // Sixteen bits per sample stay sixteen in PNG; grey stays grey.
    VipsImage* base = to_vips(pattern(8, 8, 3));
    VipsImage* wide = nullptr;
    VipsImage* tagged = nullptr;
    // Widens the sample type without scaling the values, so 220 stays 220. That is enough here,
    // because only the sample format of the result is checked.
    vips_cast(base, &wide, VIPS_FORMAT_USHORT, nullptr);
    vips_copy(wide, &tagged, "interpretation", VIPS_INTERPRETATION_RGB16, nullptr);
    void* buf = nullptr;
    std::size_t len = 0;
    ASSERT_EQ(vips_pngsave_buffer(tagged, &buf, &len, "bitdepth", 16, nullptr), 0) << vips_error_buffer();
    const std::string png16(static_cast<char*>(buf), len);
    g_free(buf);
    // Each of the three is a reference of its own and is released only after the save has read
    // through the whole chain.
    for (VipsImage* im : {base, wide, tagged}) g_object_unref(im);
    auto p16 = qm::process_image(png16, options(std::nullopt, std::nullopt, "png"));
    ASSERT_TRUE(p16) << p16.error();
    EXPECT_EQ(decode_back(stored_bytes(p16.value()))->format, VIPS_FORMAT_USHORT);
    auto grey = qm::process_image(png_of(pattern(8, 8, 1)), options(std::nullopt, std::nullopt, "png"));
    EXPECT_EQ(decode_back(stored_bytes(grey.value()))->bands, 1);
}

TEST(ProcessImageTest, UndecodableInputFailsWithTheDecodePrefix) {
    const std::string jpeg = jpeg_of(pattern(64, 64, 3));
    std::string rle = bmp24_of(pattern(4, 4, 3));
    // 14 skips the file header and 16 is the offset of the compression field in the info header.
    rle[14 + 16] = 1;  // compression: run-length encoded, 8 bits
    std::string huge_bmp = bmp24_of(pattern(4, 4, 3));
    // Both numbers are stored low byte first, so a 1 in the third byte alone makes 0x00010000. The
    // pixel data still holds only 4 x 4 pixels; the claim is in the header alone.
    huge_bmp[14 + 4] = huge_bmp[14 + 8] = '\0';
    huge_bmp[14 + 5] = huge_bmp[14 + 9] = '\0';
    huge_bmp[14 + 6] = huge_bmp[14 + 10] = '\x01';  // 65536 x 65536
    // A PNG header that claims 30000 x 30000 RGBA: 3.6 GB once decoded.
    std::string huge_png = "\x89PNG\r\n\x1A\n";
    std::string ihdr = "IHDR";
    // PNG stores its numbers high byte first, so the shifts run from 24 down to 0.
    for (std::uint32_t v : {30000u, 30000u}) for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xFF);
    // Eight bits per sample and colour type 6, which is RGBA, then three zero fields. The explicit
    // length of 5 keeps the zero bytes.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    auto chunk = [](const std::string& body) {
        std::string c;
        // The body starts with the four-letter type, which the length leaves out but the checksum
        // covers: IHDR has 17 bytes here and states 13.
        const auto n = static_cast<std::uint32_t>(body.size() - 4);
        for (int s = 24; s >= 0; s -= 8) c += static_cast<char>((n >> s) & 0xFF);
        c += body;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        for (int s = 24; s >= 0; s -= 8) c += static_cast<char>((crc >> s) & 0xFF);
        return c;
    };
    huge_png += chunk(ihdr) + chunk("IDAT\x78\x9c\x03\x00\x00\x00\x00\x01") + chunk("IEND");
    // Cutting a file short must fail outright and not yield a partly filled picture. The 40 bytes
    // of the PNG cover the signature and the whole header chunk, 8 + 25 = 33, and end 7 bytes into
    // the next chunk.
    const std::pair<std::string, std::string> cases[] = {
        {"just some text", "not a picture"},
        {"", "no bytes"},
        {jpeg.substr(0, jpeg.size() / 2), "truncated jpeg"},
        {png_of(pattern(8, 8, 3)).substr(0, 40), "truncated png"},
        {rle, "run-length bitmap"},
        {huge_bmp, "bitmap over the limit"},
        {huge_png, "png over the limit"},
        {std::string("\0\0\1\0\0\0", 6), "icon without pictures"},
    };
    for (const auto& [bytes, what] : cases) {
        auto r = qm::process_image(bytes, options(std::nullopt, std::nullopt));
        ASSERT_FALSE(r) << what;
        EXPECT_THAT(r.error(), StartsWith("image decode: ")) << what;
    }
    // The shared prefix would also fit a damaged file, so this checks that the claimed size was
    // the reason.
    EXPECT_THAT(qm::process_image(huge_png, options(std::nullopt, std::nullopt)).error(), HasSubstr("decoding limit"));
}

TEST(ProcessImageCommandTest, AnswersTheRecordAndChecksOptionsAsArguments) {
    qm::test::ServiceFixture f;
    const std::string b64 = qm::base64_encode(png_of(pattern(30, 20, 3)));
    // Null counts as not set and the unknown key is ignored. The height follows from the width
    // bound: 30 x 20 at 15 wide is 15 x 10.
    auto a = f.call("process_image", {{"dataB64", b64},
                                      {"options", {{"max_width", 15}, {"max_height", nullptr}, {"quality", nullptr}, {"format", "png"}, {"other", 1}}}});
    ASSERT_TRUE(a.ok) << a.error();
    EXPECT_EQ(a.value["width"], 15);
    EXPECT_EQ(a.value["height"], 10);
    EXPECT_EQ(a.value["quality"], nullptr);
    EXPECT_EQ(a.value["compression"], "png");
    EXPECT_EQ(a.value["original_size"], qm::base64_decode(b64).value().size());
    // The record has exactly ten fields, so adding or removing one must change this number too.
    EXPECT_EQ(a.value.size(), 10u);

    const std::string prefix = "invalid args `options` for command `process_image`: ";
    // 300 and -1 lie outside 0 to 255, and 4294967296 is one more than the largest 32-bit value.
    // The remaining cases have the wrong JSON type, which gets a different wording.
    const std::pair<Json, std::string> bad[] = {
        {{{"quality", 300}}, prefix + "invalid value: integer `300`, expected u8"},
        {{{"quality", -1}}, prefix + "invalid value: integer `-1`, expected u8"},
        {{{"max_width", 4294967296}}, prefix + "invalid value: integer `4294967296`, expected u32"},
        {{{"max_width", 5.5}}, prefix + "invalid type: floating point `5.5`, expected u32"},
        {{{"max_height", "100"}}, prefix + "invalid type: string \"100\", expected u32"},
        {{{"format", 1}}, prefix + "invalid type: integer `1`, expected a string"},
    };
    for (const auto& [opts, text] : bad) {
        // Bad options are refused before the data is even decoded.
        auto r = f.call("process_image", {{"dataB64", "not base64!"}, {"options", opts}});
        EXPECT_EQ(r.error(), text) << opts.dump();
    }
    // The options object itself is required, although it may be empty, as the next calls show by
    // getting past it.
    auto missing = f.call("process_image", {{"dataB64", b64}});
    EXPECT_THAT(missing.error(), StartsWith("invalid args `options` for command `process_image`: "));
    // Six characters are not a multiple of four, and the decoder insists on the padding.
    auto unpadded = f.call("process_image", {{"dataB64", "YWJjZA"}, {"options", Json::object()}});
    EXPECT_THAT(unpadded.error(), StartsWith("base64 decode: "));
    // Valid base64 with bytes that are no picture: the error now comes from the next stage and has
    // its prefix.
    auto text = f.call("process_image", {{"dataB64", qm::base64_encode("hello, world")}, {"options", Json::object()}});
    EXPECT_THAT(text.error(), StartsWith("image decode: "));
}
