#pragma once
// One call from a page to native code, as both transports hand it to the bridge.
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm::host {

// Objects keep their keys in insertion order: answers (rows, records) are
// read in the order their fields were written.
using Json = nlohmann::ordered_json;

// A list of bytes in a call's JSON text, read straight into bytes
// (parse_call_text): of this many elements or more it is a binary value of
// kByteListSubtype, which a reader takes as the list of numbers it was.
inline constexpr std::size_t kByteListFrom = 4096;
inline constexpr std::uint8_t kByteListSubtype = 0xB7;
inline bool is_byte_list(const Json& value) {
    return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kByteListSubtype;
}

// A call carries either a JSON object of named arguments or raw bytes.
struct Payload {
    bool is_bytes = false;
    Json json = Json::object();
    std::vector<std::uint8_t> bytes;
    // The JSON text the arguments were parsed from, when the transport had
    // it on its own; empty otherwise.
    std::string text;

    static Payload from_json(Json j) {
        Payload p;
        p.json = std::move(j);
        return p;
    }
    static Payload from_bytes(std::vector<std::uint8_t> b) {
        Payload p;
        p.is_bytes = true;
        p.json = nullptr;
        p.bytes = std::move(b);
        return p;
    }
};

// Answers one call exactly once; later answers are dropped. Thread-safe, so a
// body may answer from whichever worker finished the job.
class Responder {
public:
    using Fn = std::function<void(bool ok, Json value)>;
    explicit Responder(Fn fn) : fn_(std::move(fn)) {}

    void resolve(Json value) { answer(true, std::move(value)); }
    void reject(const std::string& text) { answer(false, Json(text)); }
    bool answered() const { return done_.load(); }

private:
    void answer(bool ok, Json value) {
        bool expected = false;
        if (done_.compare_exchange_strong(expected, true) && fn_) fn_(ok, std::move(value));
    }
    Fn fn_;
    std::atomic<bool> done_{false};
};

struct Call {
    std::string name;
    Payload payload;
    // Label of the window whose page made the call ("main", "ivra", ...).
    std::string window = "main";
    // True when the calling page is one of the application's own local pages.
    bool local_page = true;
    std::shared_ptr<Responder> responder;
};

}  // namespace qm::host
