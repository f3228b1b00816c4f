#pragma once
// The one way a transport turns a page's text into a call's JSON arguments.
// Nesting is bounded before anything is built: copying, printing and
// comparing a JSON value recurse once per level, so a value nested tens of
// thousands of levels deep would overflow the stack of whichever command
// touched it. Nothing the front end sends comes near the limit.
#include "host/call.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::host {

// The most levels of arrays and objects a call's arguments may have: the
// arguments object itself is the first.
inline constexpr std::size_t kMaxCallDepth = 512;

inline constexpr const char* kCallNotJsonText = "the call's arguments are not valid JSON";
inline constexpr const char* kCallTooDeepText = "the call's arguments nest deeper than 512 levels";
static_assert(kMaxCallDepth == 512, "kCallTooDeepText names the limit");

// Parses `text` whose arguments sit `wrapping` levels below its top (0 when
// the text is the arguments, 1 when they are a member of an envelope).
// Fails with kCallTooDeepText when they nest deeper than kMaxCallDepth (the
// text is then not parsed at all, and a huge body is given up after the
// first opening beyond the limit), or kCallNotJsonText.
struct ParsedCallText {
    Json value;
    std::optional<std::string> error;
};
// A list of bytes (integers 0 to 255) of kByteListFrom elements or more that
// stands as an argument, or as an element of a list that is one, is read
// straight into bytes: a binary value of kByteListSubtype, which a reader
// takes as the list it was (is_byte_list). Every other value is as the JSON
// parser makes it.
ParsedCallText parse_call_text(std::string_view text, std::size_t wrapping = 0);


// The window's message for a call with bytes, {"cmd":"<name>","bytes":[…]}
// exactly as the page writes it (JSON.stringify of the name and of the byte
// values: integers 0 to 255, commas, no other keys), read straight into bytes
// rather than a JSON value per byte, which costs tens of times more. Nullopt
// for any other text, even valid JSON, which the general parse then reads.
// The text of the value of `key` in the JSON object `text` (already known to
// be well formed), the last one when the key is given twice, as the parse
// keeps; none when the key is absent or the text is not an object.
std::optional<std::string_view> member_text(std::string_view text, std::string_view key);

struct BytesCall {
    std::string name;
    std::vector<std::uint8_t> bytes;
};
std::optional<BytesCall> parse_bytes_call(std::string_view text);

// A call whose named arguments carry one byte array sent after their JSON
// rather than inside it (a file to save, an image to store): `header` is
// {"args":{…},"bytesKey":"<name>"} and the bytes become that argument, a
// JSON binary value, so a 10 MB file is never a list of 10 million numbers.
// Fails with the text the transport answers when the header is not of that
// form; a header without "bytesKey" is the older bytes-only call, left
// unframed with `payload` untouched.
struct FramedArgs {
    bool framed = false;
    std::optional<std::string> error;
};
FramedArgs read_framed_args(Json& header, std::string_view bytes, Payload& payload);

}  // namespace qm::host
