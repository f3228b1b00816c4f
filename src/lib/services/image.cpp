/*
 * Turns a picture in one of several formats into a JPEG, PNG or WebP for storage, scaled down if
 * asked. process_image drives it: the format is told from the bytes, the pixels are decoded into
 * memory under a size limit, fitted_size picks the new size, and the chosen encoder writes the
 * result, which is described in a ProcessedMedia. Every libvips picture is held by a Picture,
 * which owns one reference. Expected faults travel as Result texts with the name of the failed
 * step in front; libvips must be started before anything else here touches it.
 */
#include "lib/services/image.h"

#include "lib/args.h"
#include "lib/services/bitmap.h"

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace qm {

namespace {

using Json = nlohmann::ordered_json;

// Reads one unsigned field of the options record.
template <typename T>
std::optional<std::string> read_unsigned_field(const Json& record, const char* key, std::uint64_t max,
                                               const char* expected, std::optional<T>& out) {
    // An absent or null field leaves `out` empty, which later code reads as "not set".
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::nullopt;
    const Json& v = *it;
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        // The range is checked before the narrowing cast; otherwise a quality of 256 would turn
        // into 0.
        if (n > max) return "invalid value: " + describe_found(v) + ", expected " + expected;
        out = static_cast<T>(n);
        return std::nullopt;
    }
    // Signed numbers land here: negative ones, and those set from signed integers in code. A float
    // such as 85.0 matches neither branch and is reported as a wrong type.
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n < 0 || static_cast<std::uint64_t>(n) > max) return "invalid value: " + describe_found(v) + ", expected " + expected;
        out = static_cast<T>(n);
        return std::nullopt;
    }
    return "invalid type: " + describe_found(v) + ", expected " + expected;
}

// A reference to a libvips picture, released with the holder.
class Picture {
public:
    Picture() = default;
    // Takes over the caller's reference and adds none of its own.
    explicit Picture(VipsImage* p) : p_(p) {}
    // The source is left null, so that the reference is released once only.
    Picture(Picture&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Picture& operator=(Picture&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture() { reset(); }
    VipsImage* get() const { return p_; }
    // For the output arguments of libvips calls. The picture held so far is released first, so a
    // call must not use the same Picture as input and output; the code below therefore writes into
    // a second one and moves it over.
    VipsImage** out() {
        reset();
        return &p_;
    }

private:
    void reset() {
        if (p_) g_object_unref(p_);
        p_ = nullptr;
    }
    VipsImage* p_ = nullptr;
};

void init_vips() {
    static std::once_flag once;
    // If the start throws, the flag stays unset and the next call tries again. The exception
    // leaves process_image as it is, not as a Result.
    std::call_once(once, [] {
        if (VIPS_INIT("quillmer") != 0) throw std::runtime_error("the image library cannot start");
        // Nothing is cached between calls, and loaders that are not safe
        // with untrusted input are never reachable.
        vips_cache_set_max(0);
        // Has to run before the SVG exception below: it blocks the whole group of flagged loaders,
        // and in the other order it would shut the SVG loader again.
        vips_block_untrusted_set(TRUE);
        // But the SVG drawer, from memory only: an SVG the user picks is
        // kept as the picture it draws rather than as its text. It runs no
        // script, and with no file of its own to start from it reads
        // nothing outside the text. No other device's SVG reaches it (the
        // server stores none).
        vips_operation_block_set("VipsForeignLoadSvgBuffer", FALSE);
    });
}

std::string vips_text() {
    // libvips appends its messages to one buffer. The text is copied and the buffer then cleared,
    // or the next failure would repeat it. "a\nb\n" comes out as "a b".
    std::string s = vips_error_buffer();
    vips_error_clear();
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (auto& c : s)
        if (c == '\n') c = ' ';
    return s.empty() ? std::string("unknown error") : s;
}

Result<Picture> from_bitmap(const Bitmap& b) {
    // The pixels are copied, so the Bitmap need not outlive this call.
    Picture raw(vips_image_new_from_memory_copy(b.pixels.data(), b.pixels.size(), static_cast<int>(b.width),
                                                static_cast<int>(b.height), b.bands, VIPS_FORMAT_UCHAR));
    if (!raw.get()) return Result<Picture>::fail(vips_text());
    Picture tagged;
    // Raw memory says nothing about colour. The sRGB tag lets later steps read the bands properly,
    // with a fourth band taken as alpha.
    if (vips_copy(raw.get(), tagged.out(), "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return Result<Picture>::fail(vips_text());
    return Result<Picture>::ok(std::move(tagged));
}

// Decodes by content into memory, so that every decoding fault is found
// here and not later while encoding.
Result<Picture> decode(std::string_view bytes) {
    using R = Result<Picture>;
    // Drops messages left by earlier work, so that an error text speaks of this picture only.
    vips_error_clear();
    Picture lazy;
    const void* data = bytes.data();
    const std::size_t size = bytes.size();
    int rc = -1;
    switch (sniff_image_format(bytes)) {
        case ImageFormat::Jpeg:
            rc = vips_jpegload_buffer(const_cast<void*>(data), size, lazy.out(), "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
            break;
        case ImageFormat::Png:
            rc = vips_pngload_buffer(const_cast<void*>(data), size, lazy.out(), "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
            break;
        case ImageFormat::WebP:
            rc = vips_webpload_buffer(const_cast<void*>(data), size, lazy.out(), "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
            break;
        case ImageFormat::Gif:
            rc = vips_gifload_buffer(const_cast<void*>(data), size, lazy.out(), "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
            break;
        case ImageFormat::Tiff:
            rc = vips_tiffload_buffer(const_cast<void*>(data), size, lazy.out(), "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
            break;
        case ImageFormat::Svg:
            // Drawn with the library's default limits; nothing outside the text is fetched.
            rc = vips_svgload_buffer(const_cast<void*>(data), size, lazy.out(), "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
            break;
        case ImageFormat::Bmp: {
            // Bitmaps return before the size check further down, so their decoder is given the
            // limit itself.
            auto b = decode_bmp(bytes, kImageDecodeLimit);
            if (!b) return R::fail(b.error());
            return from_bitmap(b.value());
        }
        case ImageFormat::Ico: {
            auto icon = decode_ico(bytes, kImageDecodeLimit);
            if (!icon) return R::fail(icon.error());
            // An icon entry is either a plain bitmap, finished here, or a PNG, which goes on
            // through the common checks. `png` is a view, so the loader does not depend on `icon`,
            // which ends with this block.
            if (!icon.value().is_png) return from_bitmap(icon.value().bitmap);
            rc = vips_pngload_buffer(const_cast<char*>(icon.value().png.data()), icon.value().png.size(), lazy.out(),
                                     "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
            break;
        }
        case ImageFormat::Unknown: return R::fail("the data is not a picture of a known format");
    }
    if (rc != 0) return R::fail(vips_text());
    VipsImage* im = lazy.get();
    // The loaders have read only the header so far, so an oversized picture is refused before its
    // pixels are unpacked. The product needs 64 bits: 40000 x 30000 with 4 bands of one byte is
    // 4,800,000,000, more than 32 bits hold.
    const std::uint64_t need = static_cast<std::uint64_t>(im->Xsize) * static_cast<std::uint64_t>(im->Ysize) *
                               static_cast<std::uint64_t>(im->Bands) * vips_format_sizeof(im->BandFmt);
    if (need > kImageDecodeLimit)
        return R::fail("the picture (" + std::to_string(im->Xsize) + " x " + std::to_string(im->Ysize) +
                       ") is larger than the decoding limit of " + std::to_string(kImageDecodeLimit) + " bytes");
    // Runs the whole decoding now. The loaders read straight from the caller's bytes, which after
    // this copy are no longer needed.
    Picture decoded(vips_image_copy_memory(im));
    if (!decoded.get()) return R::fail(vips_text());
    return R::ok(std::move(decoded));
}

// Brings CMYK, 16-bit and other forms to 8-bit sRGB (or grey), keeping any alpha.
Result<Picture> to_8bit(Picture in) {
    VipsImage* im = in.get();
    // Pictures already in 8 bits pass through untouched, except CMYK, whose four bands are inks
    // and not colour with alpha.
    if (im->BandFmt == VIPS_FORMAT_UCHAR && im->Type != VIPS_INTERPRETATION_CMYK) return Result<Picture>::ok(std::move(in));
    Picture out;
    // A known colour space is converted properly. For others only the number format changes, and
    // values above 255 are clipped to 255.
    int rc = vips_colourspace_issupported(im) ? vips_colourspace(im, out.out(), VIPS_INTERPRETATION_sRGB, nullptr)
                                               : vips_cast(im, out.out(), VIPS_FORMAT_UCHAR, nullptr);
    if (rc != 0) return Result<Picture>::fail(vips_text());
    if (out.get()->BandFmt != VIPS_FORMAT_UCHAR) {
        Picture cast;
        if (vips_cast(out.get(), cast.out(), VIPS_FORMAT_UCHAR, nullptr) != 0) return Result<Picture>::fail(vips_text());
        return Result<Picture>::ok(std::move(cast));
    }
    return Result<Picture>::ok(std::move(out));
}

// Three 8-bit colour bands for JPEG: alpha dropped as it is (no blending
// onto a background), grey repeated into all three.
Result<Picture> for_jpeg(Picture in) {
    using R = Result<Picture>;
    Picture x = std::move(in);
    // Alpha goes first, while it can still be told from colour: 4 bands become 3, and grey with
    // alpha becomes 1.
    if (vips_image_hasalpha(x.get())) {
        Picture opaque;
        if (vips_extract_band(x.get(), opaque.out(), 0, "n", x.get()->Bands - 1, nullptr) != 0) return R::fail(vips_text());
        x = std::move(opaque);
    }
    auto eight = to_8bit(std::move(x));
    if (!eight) return eight;
    x = std::move(eight.value());
    if (x.get()->Bands == 1 || x.get()->Bands == 2) {
        Picture grey;
        if (x.get()->Bands == 2) {
            if (vips_extract_band(x.get(), grey.out(), 0, nullptr) != 0) return R::fail(vips_text());
        } else {
            grey = std::move(x);
        }
        // The same picture is passed three times with no extra references; libvips takes those it
        // needs, so `grey` may go when the function returns.
        VipsImage* three[3] = {grey.get(), grey.get(), grey.get()};
        Picture joined, tagged;
        if (vips_bandjoin(three, joined.out(), 3, nullptr) != 0) return R::fail(vips_text());
        // The joined picture can still carry the tag of its grey source, so it is marked as
        // colour.
        if (vips_copy(joined.get(), tagged.out(), "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0)
            return R::fail(vips_text());
        return R::ok(std::move(tagged));
    }
    if (x.get()->Bands > 3) {
        Picture rgb;
        if (vips_extract_band(x.get(), rgb.out(), 0, "n", 3, nullptr) != 0) return R::fail(vips_text());
        return R::ok(std::move(rgb));
    }
    return R::ok(std::move(x));
}

// Copies libvips' output buffer and frees it.
std::string take_buffer(void* buf, std::size_t len) {
    // libvips allocates the buffer with GLib, so g_free must release it and the caller must not
    // use it afterwards.
    std::string out(static_cast<const char*>(buf), len);
    g_free(buf);
    return out;
}

// The image library writes no JFIF segment once metadata is stripped; the
// stored form carries the standard one (version 1.01, square pixels, no
// thumbnail) right after the start-of-image marker.
std::string with_jfif_header(std::string jpeg) {
    static const char kJfif[] = {'\xFF', '\xE0', 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    // A file that already has this segment in third place is returned unchanged, so it never gets
    // a second one.
    if (jpeg.size() >= 4 && static_cast<unsigned char>(jpeg[2]) == 0xFF && static_cast<unsigned char>(jpeg[3]) == 0xE0)
        return jpeg;
    // Position 2 lies behind the two-byte start marker. The table is a char array and not a string
    // literal, so sizeof adds no closing zero.
    jpeg.insert(2, kJfif, sizeof kJfif);
    return jpeg;
}

// FallbackJpeg encodes just as Jpeg does; only the prefix of its error texts differs.
enum class Encoder { Jpeg, Png, WebP, FallbackJpeg };

// No format means JPEG. The comparison is exact, so "gif" and also "PNG" in capitals end up as the
// fallback JPEG.
Encoder choose_encoder(const std::optional<std::string>& format) {
    if (!format || *format == "jpeg" || *format == "jpg") return Encoder::Jpeg;
    if (*format == "png") return Encoder::Png;
    if (*format == "webp") return Encoder::WebP;
    return Encoder::FallbackJpeg;
}

}  // namespace

// Stops at the first faulty field. Unknown keys are ignored, and `format` may be any string here,
// since choose_encoder settles what it means.
Result<ImageOptions> read_image_options(const Json& record) {
    using R = Result<ImageOptions>;
    ImageOptions o;
    if (!record.is_object()) return R::fail("invalid type: " + describe_found(record) + ", expected struct ImageProcessOptions");
    if (auto e = read_unsigned_field(record, "max_width", 4294967295ULL, "u32", o.max_width)) return R::fail(*e);
    if (auto e = read_unsigned_field(record, "max_height", 4294967295ULL, "u32", o.max_height)) return R::fail(*e);
    if (auto e = read_unsigned_field(record, "quality", 255, "u8", o.quality)) return R::fail(*e);
    if (auto it = record.find("format"); it != record.end() && !it->is_null()) {
        if (!it->is_string()) return R::fail("invalid type: " + describe_found(*it) + ", expected a string");
        o.format = it->get<std::string>();
    }
    return R::ok(std::move(o));
}

// Keeps the proportions and never enlarges: a size is computed only when at least one bound is
// below the picture's side, which keeps the scale under 1. For 1600 x 900 with bounds 800 and 600
// the scale is min(0.5, 0.667), giving 800 x 450.
Size fitted_size(Size in, const ImageOptions& o) {
    const double w = in.width, h = in.height;
    // The bound derived from the other side, truncated toward zero. A
    // positive bound never truncates to 0: a long thin strip would
    // otherwise collapse to a single pixel.
    auto clamp_u32 = [](double v) -> std::uint32_t {
        // Converting a double beyond the range of the target type is undefined, so it is capped
        // first.
        if (v >= 4294967295.0) return 4294967295u;
        if (v > 0 && v < 1) return 1u;
        return static_cast<std::uint32_t>(v);
    };
    auto fit = [&](std::uint32_t bw, std::uint32_t bh) -> Size {
        if (bw == in.width && bh == in.height) return in;
        const double scale = std::min(bw / w, bh / h);
        auto side = [](double v) -> std::uint32_t {
            double r = std::round(v);  // halves away from zero
            // No side drops below 1, since libvips cannot make an empty picture. A bound of 0
            // gives scale 0 and so 1 x 1.
            return r < 1 ? 1u : static_cast<std::uint32_t>(r);
        };
        return Size{side(w * scale), side(h * scale)};
    };
    // Guards the divisions by width and height below.
    if (in.width == 0 || in.height == 0) return in;
    if (o.max_width && o.max_height) {
        if (*o.max_width < in.width || *o.max_height < in.height) return fit(*o.max_width, *o.max_height);
        return in;
    }
    if (o.max_width) {
        // Truncating the derived bound can cost a little width. For 1000 x 333 with max_width 500
        // the height bound is 166.5, cut to 166; the scale becomes 166/333, and the result is 498
        // x 166.
        if (*o.max_width < in.width) return fit(*o.max_width, clamp_u32(*o.max_width * h / w));
        return in;
    }
    if (o.max_height) {
        // The strip case in numbers: 5 x 10000 with max_height 1000 derives a width bound of 0.5,
        // raised to 1. The scale is min(1/5, 1/10), and the result is 1 x 1000.
        if (*o.max_height < in.height) return fit(clamp_u32(*o.max_height * w / h), *o.max_height);
        return in;
    }
    return in;
}

ImageFormat sniff_image_format(std::string_view b) {
    // The length is tested first, so short or empty data simply fails to match.
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
    };
    using namespace std::string_view_literals;
    if (starts("\xFF\xD8\xFF"sv)) return ImageFormat::Jpeg;
    if (starts("\x89PNG\r\n\x1A\n"sv)) return ImageFormat::Png;
    // RIFF also starts other kinds of files, so the name at byte 8 must match too.
    if (starts("RIFF"sv) && starts("WEBP"sv, 8)) return ImageFormat::WebP;
    if (starts("GIF87a"sv) || starts("GIF89a"sv)) return ImageFormat::Gif;
    // The sv suffix matters: these marks contain zero bytes, at which an ordinary C string would
    // end.
    if (starts("II*\0"sv) || starts("MM\0*"sv) || starts("II+\0"sv) || starts("MM\0+"sv)) return ImageFormat::Tiff;
    if (starts("BM"sv)) return ImageFormat::Bmp;
    if (starts("\0\0\1\0"sv)) return ImageFormat::Ico;
    // SVG is text without a fixed start, so the tag is searched for, and last, after the binary
    // marks. One that begins beyond the first 1024 bytes is not recognised.
    if (b.substr(0, 1024).find("<svg") != std::string_view::npos) return ImageFormat::Svg;
    return ImageFormat::Unknown;
}

Result<ProcessedMedia> process_image(std::string_view bytes, const ImageOptions& options) {
    using R = Result<ProcessedMedia>;
    init_vips();
    auto decoded = decode(bytes);
    if (!decoded) return R::fail("image decode: " + decoded.error());
    Picture pic = std::move(decoded.value());

    const Size in{static_cast<std::uint32_t>(pic.get()->Xsize), static_cast<std::uint32_t>(pic.get()->Ysize)};
    const Size out = fitted_size(in, options);
    // A picture that already fits is not resampled, but it is still encoded anew below.
    if (!(out == in)) {
        Picture reduced;
        // Lanczos3 over the whole source (no box pre-shrink), to exactly the size asked.
        const double hshrink = static_cast<double>(in.width) / out.width;
        // Each axis has its own factor because the sides were rounded separately: 1000 x 333 to
        // 498 x 166 gives about 2.008 and 2.006.
        const double vshrink = static_cast<double>(in.height) / out.height;
        if (vips_reduce(pic.get(), reduced.out(), hshrink, vshrink, "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0,
                        nullptr) != 0)
            return R::fail("image resize: " + vips_text());
        // The reduction is only set up here and runs while the encoder reads it. libvips keeps its
        // own reference to the source, so replacing `pic` is fine.
        pic = std::move(reduced);
    }

    int quality = options.quality ? *options.quality : 85;
    // The options allow 0 to 255, the encoder 1 to 100: 0 becomes 1 and 200 becomes 100. The
    // clamped value is also the one recorded.
    quality = std::clamp(quality, 1, 100);

    const Encoder encoder = choose_encoder(options.format);
    std::string encoded;
    std::string prefix;
    void* buf = nullptr;
    std::size_t len = 0;
    ProcessedMedia m;
    if (encoder == Encoder::Jpeg || encoder == Encoder::FallbackJpeg) {
        prefix = encoder == Encoder::Jpeg ? "jpeg encode: " : "fallback jpeg encode: ";
        auto rgb = for_jpeg(std::move(pic));
        if (!rgb) return R::fail(prefix + rgb.error());
        // `pic` was moved away and must be filled again, as its size is read at the end.
        pic = std::move(rgb.value());
        if (vips_jpegsave_buffer(pic.get(), &buf, &len, "Q", quality, "strip", TRUE, "optimize_coding", FALSE,
                                 "interlace", FALSE, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, "trellis_quant",
                                 FALSE, "overshoot_deringing", FALSE, "optimize_scans", FALSE, "quant_table", 0,
                                 nullptr) != 0)
            return R::fail(prefix + vips_text());
        // The header goes in before describe_stored is called, so that the description covers the
        // final bytes.
        encoded = with_jfif_header(take_buffer(buf, len));
        m = describe_stored(encoded, bytes.size());
        // Set after describe_stored, whose result replaces the whole of `m`.
        m.mime_type = "image/jpeg";
        m.file_ext = "jpg";
        m.compression = "jpeg";
        m.quality = static_cast<std::uint8_t>(quality);
    } else if (encoder == Encoder::Png) {
        prefix = "png encode: ";
        VipsImage* im = pic.get();
        // 8 and 16 bits per band are written as they are; CMYK and other number formats, such as
        // float, are brought to 8 bits first.
        if (im->Type == VIPS_INTERPRETATION_CMYK ||
            (im->BandFmt != VIPS_FORMAT_UCHAR && im->BandFmt != VIPS_FORMAT_USHORT)) {
            auto eight = to_8bit(std::move(pic));
            if (!eight) return R::fail(prefix + eight.error());
            pic = std::move(eight.value());
        }
        // Read from `pic` again, because `im` may point to a released picture after the
        // conversion.
        const int depth = pic.get()->BandFmt == VIPS_FORMAT_USHORT ? 16 : 8;
        if (vips_pngsave_buffer(pic.get(), &buf, &len, "strip", TRUE, "bitdepth", depth, nullptr) != 0)
            return R::fail(prefix + vips_text());
        encoded = take_buffer(buf, len);
        m = describe_stored(encoded, bytes.size());
        m.mime_type = "image/png";
        m.file_ext = "png";
        m.compression = "png";
    } else {
        prefix = "webp encode: ";
        // WebP holds 8 bits per band, so deeper pictures are reduced; alpha stays. The encoding is
        // lossless, so the quality option has no part in it and is not recorded.
        auto eight = to_8bit(std::move(pic));
        if (!eight) return R::fail(prefix + eight.error());
        pic = std::move(eight.value());
        if (vips_webpsave_buffer(pic.get(), &buf, &len, "lossless", TRUE, "strip", TRUE, nullptr) != 0)
            return R::fail(prefix + vips_text());
        encoded = take_buffer(buf, len);
        m = describe_stored(encoded, bytes.size());
        m.mime_type = "image/webp";
        m.file_ext = "webp";
        m.compression = "webp";
    }
    // In every branch `pic` is by now the picture that was encoded, so these are the stored
    // dimensions, not those of the source.
    m.width = static_cast<std::uint32_t>(pic.get()->Xsize);
    m.height = static_cast<std::uint32_t>(pic.get()->Ysize);
    return R::ok(std::move(m));
}

}  // namespace qm
