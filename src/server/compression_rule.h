#pragma once
// The local-network server's reply compression, the one rule it has: gzip
// only (never brotli or another coding, whatever the client offers), at
// zlib's default level, for a reply the client accepts gzip for, not
// already encoded, of at least 32 bytes, and of any content type except
// gRPC, images (SVG excepted) and the event stream. A compressed reply names
// "accept-encoding" in its "vary". The HTTP library would otherwise
// compress by rules of its own, so the server hides the request's
// "accept-encoding" from it before routing (`hold_accept_encoding`) and
// applies this rule to the finished reply (`compress_reply`).
#include <httplib.h>

#include <string>
#include <string_view>

namespace qm::server {

inline constexpr std::size_t kCompressFloorBytes = 32;

// Whether an "accept-encoding" value accepts gzip: "gzip" or "*" listed
// with a quality above 0 (a coding without a quality counts as 1).
bool accepts_gzip(std::string_view accept_encoding);

// Whether a reply of this content type may be compressed.
bool compressible_type(std::string_view content_type);

// Before routing: moves the request's "accept-encoding" where only
// `compress_reply` reads it (a header of the same private name sent by the
// client is dropped first).
void hold_accept_encoding(httplib::Request& req);

// After the handler: compresses the reply's body when the rule allows, and
// keeps its length header in step. A compression failure leaves the reply
// as it was, uncompressed.
void compress_reply(const httplib::Request& req, httplib::Response& res);

}  // namespace qm::server
