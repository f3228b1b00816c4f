/*
 * Fetches a model over HTTP into a partial file, continues one left by an earlier call, checks its
 * SHA-256 if one is given and then renames it to its final name. download_model leads:
 * request_following makes one attempt per address and follows redirects, and each Attempt carries
 * back why it ended. The client's callbacks write the file and emit progress, while a CancelWatch
 * thread stops the client in use once the shared cancel flag is set. The partial file outlives a
 * cancel or a broken transfer, which is what makes resuming possible.
 */
#include "ai/download.h"

#include "ai/model_files.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

namespace qm::ai {

namespace fs = std::filesystem;

// 404 gives "HTTP 404 Not Found"; a status that is not in the table, such as 418, gives "HTTP 418
// <unknown status code>".
std::string http_status_text(int status) {
    static const std::map<int, const char*> phrases = {
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"}, {204, "No Content"},
        {205, "Reset Content"}, {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
        {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"},
        {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {408, "Request Timeout"},
        {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
        {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {429, "Too Many Requests"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}};
    char code[8];
    std::snprintf(code, sizeof code, "%03d", status);
    auto it = phrases.find(status);
    return std::string("HTTP ") + code + " " + (it == phrases.end() ? "<unknown status code>" : it->second);
}

namespace {
struct Address {
    std::string origin;  // scheme://host[:port]
    std::string path;    // path and query, "/" at least
};

std::optional<Address> split_url(const std::string& url) {
    for (const char* scheme : {"https://", "http://"}) {
        if (url.rfind(scheme, 0) != 0) continue;
        auto slash = url.find('/', std::string(scheme).size());
        Address a;
        a.origin = url.substr(0, slash);
        a.path = slash == std::string::npos ? "/" : url.substr(slash);
        // The origin is the bare scheme, so the address names no host.
        if (a.origin.size() == std::string(scheme).size()) return std::nullopt;
        return a;
    }
    return std::nullopt;
}

// The first byte a "Content-Range: bytes A-B/N" covers, or nothing.
std::optional<std::uint64_t> range_start(const std::string& header) {
    if (header.rfind("bytes ", 0) != 0) return std::nullopt;
    std::size_t i = 6;
    if (i >= header.size() || !std::isdigit(static_cast<unsigned char>(header[i]))) return std::nullopt;
    std::uint64_t v = 0;
    for (; i < header.size() && std::isdigit(static_cast<unsigned char>(header[i])); ++i) v = v * 10 + (header[i] - '0');
    if (i >= header.size() || header[i] != '-') return std::nullopt;
    return v;
}

// Answers 64 lowercase hex digits, or nothing with `error` set when the file cannot be opened. It
// reads one mebibyte at a time, so a large model need not fit in memory.
std::optional<std::string> file_sha256(const fs::path& p, std::string& error) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        error = "Cannot read " + p.filename().string() + " to check it.";
        return std::nullopt;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read usually comes up short and puts the stream in a failed state, yet the
        // bytes it did deliver belong to the digest.
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char md[32];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &n);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// Where a Location header points, seen from the address that sent it.
std::optional<Address> follow(const Address& from, const std::string& location) {
    // Handles the four forms of a Location: a full address, one without its scheme, a path from
    // the root, and a path relative to the current one.
    if (location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0) return split_url(location);
    // The origin up to its "//" is the scheme with its colon, so the new host is asked over the
    // same scheme.
    if (location.rfind("//", 0) == 0) return split_url(from.origin.substr(0, from.origin.find("//")) + location);
    Address next{from.origin, location};
    if (location.empty() || location[0] != '/') {
        // The query is cut first because it may contain slashes: from "/a/b?x=/c", the location
        // "d" leads to "/a/d".
        auto dir = from.path.substr(0, from.path.find_first_of("?#"));
        next.path = dir.substr(0, dir.rfind('/') + 1) + location;
    }
    return next;
}

// Stops the transfer in flight as soon as the cancel flag is seen, so that a
// cancel also ends a connection that delivers nothing; between chunks the
// flag is read by the body's receiver as well.
class CancelWatch {
public:
    // The flag is held by reference and must outlive this object.
    explicit CancelWatch(const std::atomic<bool>& cancel)
        : cancel_(cancel), thread_([this] { watch(); }) {}
    // done_ is set under the lock so that the thread cannot miss it between its check and its
    // wait. The join comes before the members the thread uses are destroyed.
    ~CancelWatch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // The client whose request is running; nullptr once it has returned.
    void track(httplib::Client* client) {
        // The watcher calls stop() while holding this lock, so once track(nullptr) has returned it
        // can no longer touch the client, which may then be destroyed.
        std::lock_guard lock(mutex_);
        client_ = client;
    }
    // Stays true once the watcher has seen the flag, for all later requests as well.
    bool stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    void watch() {
        // Held for the whole loop except during the wait.
        std::unique_lock lock(mutex_);
        while (!done_) {
            // Repeated while the flag stays set: a stop that lands before the
            // request is under way has nothing to end yet.
            if (cancel_.load()) {
                stopped_ = true;
                if (client_) client_->stop();
            }
            // A cancel is noticed after about 20 ms at the latest; the destructor's notify cuts
            // the wait short.
            wake_.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    const std::atomic<bool>& cancel_;
    std::mutex mutex_;
    std::condition_variable wake_;
    httplib::Client* client_ = nullptr;
    bool stopped_ = false;
    bool done_ = false;
    // Declared last, so that the members above are initialized before the thread starts to read
    // them.
    std::thread thread_;
};

std::string lower(std::string s) {
    // The cast is needed because tolower is undefined for negative char values.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One GET of the model; `restart` asks the caller to try again from 0,
// `redirect` to ask the address it names.
struct Attempt {
    // Stands first so that Attempt{"text"} builds a failed attempt.
    std::optional<std::string> error;
    bool cancelled = false;
    bool restart = false;
    std::optional<std::string> redirect;
};

constexpr int kMaxRedirects = 20;
}  // namespace

// Returns the error text, or nothing both on success and after a cancel; the events
// "ai:download-done" and "ai:cancelled" tell those two apart.
std::optional<std::string> download_model(const fs::path& data_dir, AiState& state, const DownloadRequest& request,
                                          const EmitEvent& emit, const DownloadOptions& options) {
    const std::string& tier = request.tier;
    // Clears an earlier cancel. This has to come before the watch below starts, which would
    // otherwise stop the new transfer.
    state.download_cancel->store(false);
    {
        std::lock_guard lock(state.downloading_tier_mutex);
        state.downloading_tier = tier;
    }
    // Clears the tier marked as downloading and hands the result through, so that an early return
    // does both in one step.
    auto finish = [&state](std::optional<std::string> result) {
        std::lock_guard lock(state.downloading_tier_mutex);
        state.downloading_tier.reset();
        return result;
    };

    const fs::path partial = model_partial_path(data_dir, tier);
    const fs::path model = model_file_path(data_dir, tier);
    std::error_code ec;
    fs::create_directories(partial.parent_path(), ec);
    if (ec) return finish(ec.message());
    auto address = split_url(request.url);
    if (!address) return finish("The model address must start with http:// or https://.");

    CancelWatch watch(*state.download_cancel);
    auto attempt = [&](const Address& at, bool allow_resume) -> Attempt {
        Attempt out;
        if (state.download_cancel->load()) {
            out.cancelled = true;
            return out;
        }
        std::error_code size_ec;
        std::uint64_t existing = 0;
        // If the size cannot be read, existing stays 0 and the file is fetched from the start.
        if (allow_resume && fs::exists(partial, size_ec)) {
            auto s = fs::file_size(partial, size_ec);
            if (!size_ec) existing = s;
        }
        // Redirects are followed here rather than by the client, so that every
        // connection of the download is one the cancel can stop.
        httplib::Client client(at.origin);
        client.set_follow_location(false);
        client.set_connection_timeout(options.connect_timeout);
        client.set_read_timeout(options.read_timeout);
        httplib::Headers headers;
        // With 500 bytes on disk this is "bytes=500-", everything from the 501st byte on.
        if (existing > 0) headers.emplace("Range", "bytes=" + std::to_string(existing) + "-");

        std::ofstream file;
        std::uint64_t downloaded = 0, total = 0, last_pct = 0;
        bool started = false;
        // Whole percent, rounded down. A total of 0 means the length is unknown; it gives 0 rather
        // than a division by zero.
        auto pct = [&] { return total == 0 ? std::uint64_t{0} : downloaded * 100 / total; };
        auto progress = [&] {
            emit("ai:progress", {{"tier", tier}, {"downloaded", downloaded}, {"total", total}, {"pct", pct()}});
        };

        watch.track(&client);
        auto res = client.Get(
            at.path, headers,
            [&](const httplib::Response& r) {
                // Returning false ends the request before its body is read. The next address gets
                // a fresh attempt, with the Range header worked out again.
                if (r.status > 300 && r.status < 400 && r.has_header("Location")) {
                    out.redirect = r.get_header_value("Location");
                    return false;
                }
                if (r.status < 200 || r.status > 299) {
                    out.error = http_status_text(r.status);
                    return false;
                }
                const std::uint64_t length =
                    r.has_header("Content-Length") ? std::strtoull(r.get_header_value("Content-Length").c_str(), nullptr, 10) : 0;
                const auto start = r.status == 206 ? range_start(r.get_header_value("Content-Range")) : std::nullopt;
                // A missing or unreadable Content-Range gives no start, which also differs from
                // every number and so leads to a restart.
                if (r.status == 206 && start != existing) {
                    // A part that does not continue the partial file cannot be
                    // appended; the whole file is fetched again instead.
                    out.restart = true;
                    return false;
                }
                std::error_code remove_ec;
                if (existing > 0 && r.status == 206) {
                    file.open(partial, std::ios::binary | std::ios::app);
                    downloaded = existing;
                    // The length of a partial answer covers only the rest: 500 bytes on disk and a
                    // Content-Length of 500 make 1000.
                    total = existing + length;
                } else {
                    // The server sends the whole file, perhaps ignoring the Range, so bytes
                    // already on disk must go or they would be doubled.
                    fs::remove(partial, remove_ec);
                    file.open(partial, std::ios::binary | std::ios::trunc);
                    downloaded = 0;
                    total = length;
                }
                if (!file) {
                    out.error = "Cannot write " + partial.filename().string() + ".";
                    return false;
                }
                started = true;
                // Sent before any data, so a resumed download shows at once where it continues.
                progress();
                last_pct = pct();
                return true;
            },
            [&](const char* data, std::size_t n) {
                if (state.download_cancel->load()) {
                    out.cancelled = true;
                    return false;
                }
                file.write(data, static_cast<std::streamsize>(n));
                if (!file) {
                    out.error = "Cannot write " + partial.filename().string() + ".";
                    return false;
                }
                downloaded += n;
                // One event per whole percent instead of one per chunk. With an unknown total the
                // percentage stays 0, and no event follows the first.
                if (pct() != last_pct) {
                    last_pct = pct();
                    progress();
                }
                return true;
            });
        watch.track(nullptr);
        // A client stopped by the watcher reports a plain failure; this turns it into a cancel. An
        // error already recorded takes precedence.
        if (!res && !out.error && watch.stopped()) out.cancelled = true;
        if (file.is_open()) {
            // Buffered bytes may fail to reach the disk only now, for instance when it is full, so
            // the stream is checked once more before closing.
            file.flush();
            if (!file && !out.error && !out.cancelled) out.error = "Cannot write " + partial.filename().string() + ".";
            file.close();
        }
        // A callback that returned false makes `res` a failure too, so its own reason is answered
        // before `res` is looked at.
        if (out.error || out.cancelled || out.restart || out.redirect) return out;
        // A body shorter than the length it declared is not the model, whether
        // the connection closed or stalled until the read time-out.
        if (started && total > 0 && downloaded != total)
            out.error = "The download ended early: " + std::to_string(downloaded) + " of " + std::to_string(total) +
                        " bytes.";
        else if (!res)
            out.error = "The download failed: " + httplib::to_string(res.error()) + ".";
        else if (!started)
            out.error = "The download failed: no response.";
        return out;
    };

    // Follows the redirects of one request to the answer that is not one.
    auto request_following = [&](bool allow_resume) -> Attempt {
        Address at = *address;
        for (int hops = 0;; ++hops) {
            Attempt a = attempt(at, allow_resume);
            if (!a.redirect) return a;
            auto next = follow(at, *a.redirect);
            if (!next) return Attempt{"The model address redirects to an address that is not http:// or https://."};
            // The count starts at 0, so 20 redirects are followed and the 21st is refused.
            if (hops == kMaxRedirects) return Attempt{"The model address redirects too many times."};
            at = *next;
        }
    };
    Attempt a = request_following(true);
    if (a.restart) {
        std::error_code remove_ec;
        fs::remove(partial, remove_ec);
        // Starts again at the original address without a Range header. A partial answer is still
        // accepted if it begins at byte 0; any other ends the download instead of looping.
        a = request_following(false);
        if (a.restart) return finish("The server sent a part of the model that does not continue the download.");
    }
    if (a.cancelled) {
        // The tier is cleared before the event goes out, so a listener that looks at the state no
        // longer finds the download running.
        finish(std::nullopt);
        emit("ai:cancelled", {{"tier", tier}});
        return std::nullopt;
    }
    if (a.error) return finish(a.error);

    if (request.sha256) {
        std::string error;
        // Hashes the finished file from disk, because after a resume this call has seen only part
        // of the bytes.
        auto digest = file_sha256(partial, error);
        if (!digest) return finish(error);
        // The computed digest is lowercase, so the given one may be in either case.
        if (*digest != lower(*request.sha256)) {
            std::error_code remove_ec;
            // If it stayed, the next call would try to continue from these wrong bytes.
            fs::remove(partial, remove_ec);
            return finish("The downloaded model does not match its checksum; it was removed.");
        }
    }
    {
        std::lock_guard lock(state.downloading_tier_mutex);
        state.downloading_tier.reset();
    }
    // Comes after the length and checksum checks, so a file that failed them does not get the
    // model's final name.
    fs::rename(partial, model, ec);
    if (ec) return ec.message();
    emit("ai:download-done", {{"tier", tier}});
    return std::nullopt;
}

}  // namespace qm::ai
