/*
 * Compresses a finished reply with gzip when both the request and the reply allow it. The
 * request's wish is read much later than it arrives: `hold_accept_encoding` first moves it to a
 * private header, and after the handler `compress_reply` reads it back there. The checks on size,
 * encoding and type come before the request's header is parsed, and nothing in the reply changes
 * until the packed body exists.
 */
#include "server/compression_rule.h"

#include "lib/services/compression.h"

#include <algorithm>
#include <cctype>

namespace qm::server {

namespace {

constexpr const char* kHeldHeader = "X-Quillmer-Held-Accept-Encoding";

std::string lower_trimmed(std::string_view s) {
    const auto start = s.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    const auto end = s.find_last_not_of(" \t");
    std::string out(s.substr(start, end - start + 1));
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// Takes the list item by item and stops at the first that allows gzip. In "br;q=1, gzip;q=0.5" the
// first item is skipped for its coding, the second gives 0.5 and answers true. An empty value is
// one empty item and answers false.
bool accepts_gzip(std::string_view accept_encoding) {
    std::size_t at = 0;
    while (at <= accept_encoding.size()) {
        const auto comma = accept_encoding.find(',', at);
        const std::string_view item = accept_encoding.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        // One past the end is what stops the loop after the last item.
        at = comma == std::string_view::npos ? accept_encoding.size() + 1 : comma + 1;
        const auto semi = item.find(';');
        const std::string coding = lower_trimmed(item.substr(0, semi));
        if (coding != "gzip" && coding != "x-gzip" && coding != "*") continue;
        double quality = 1.0;
        if (semi != std::string_view::npos) {
            const std::string param = lower_trimmed(item.substr(semi + 1));
            if (starts_with(param, "q=")) {
                try {
                    quality = std::stod(param.substr(2));
                } catch (const std::exception&) {
                    // A quality that is no number counts as a refusal, so the reply goes out
                    // uncompressed.
                    quality = 0.0;
                }
            }
        }
        if (quality > 0.0) return true;
    }
    return false;
}

bool compressible_type(std::string_view content_type) {
    const std::string type = lower_trimmed(content_type);
    if (starts_with(type, "application/grpc")) return false;
    if (starts_with(type, "image/")) return starts_with(type, "image/svg+xml");
    if (starts_with(type, "text/event-stream")) return false;
    return true;
}

void hold_accept_encoding(httplib::Request& req) {
    req.headers.erase(kHeldHeader);
    const auto found = req.headers.find("Accept-Encoding");
    if (found == req.headers.end()) return;
    // Copied first, because the erase destroys the header that `found` points to.
    const std::string value = found->second;
    req.headers.erase("Accept-Encoding");
    req.headers.emplace(kHeldHeader, value);
}

void compress_reply(const httplib::Request& req, httplib::Response& res) {
    // Only the event stream streams its body (its size unknown), and its type is never compressed.
    if (res.body.size() < kCompressFloorBytes) return;
    if (res.has_header("Content-Encoding")) return;
    if (!compressible_type(res.get_header_value("Content-Type"))) return;
    if (!accepts_gzip(req.get_header_value(kHeldHeader))) return;
    auto packed = gzip_compress(res.body, 6);
    if (!packed) return;
    res.body = std::move(packed.value());
    res.set_header("Content-Encoding", "gzip");
    const std::string vary = res.get_header_value("Vary");
    // Setting a header adds one beside those already there, so the old one goes first: "Origin"
    // becomes the single "Origin, accept-encoding".
    res.headers.erase("Vary");
    res.set_header("Vary", vary.empty() ? std::string("accept-encoding") : vary + ", accept-encoding");
    res.headers.erase("Content-Length");
    res.set_header("Content-Length", std::to_string(res.body.size()));
}

}  // namespace qm::server
