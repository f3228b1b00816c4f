/*
 * Packs a database into an upload, tests whether a packed snapshot opens with a key, and fetches a
 * snapshot over https to stage it as a restore. The fetch runs in a fixed order: download to a
 * compressed file, unpack to an image, find a key that opens it, store that key if it is a new
 * one, stage, ask for the restart. Helpers report failure as an error text or a failed Result, and
 * the callers prefix that text with the step that failed. Paths, locks, key store and callbacks
 * come from the caller, so two runs for one workspace would use the same file names.
 */
#include "db_crypto/snapshot.h"

#include "db_crypto/backup_file.h"
#include "db_crypto/backup_job.h"
#include "db_crypto/database.h"
#include "db_crypto/keys.h"
#include "db_crypto/inspect.h"
#include "db_crypto/restore.h"
#include "db_crypto/text_util.h"
#include "workspaces/workspaces.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>

namespace qm::db_crypto {

namespace fs = std::filesystem;

namespace {

// Created empty and owner-only before anything is written into it: a file
// that already exists is removed first, since truncating it would keep its mode.
std::optional<std::string> create_private(const fs::path& path) {
    // A failed removal is not reported here, but O_EXCL then makes the open fail, so an old file
    // or a symbolic link at this path is never written through.
    remove_quietly(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno_text(errno);
    ::close(fd);
    return std::nullopt;
}

// Reads to the end of the file whatever size fstat reports; an empty file gives an empty string,
// not a failure.
Result<std::string> read_all(const fs::path& path) {
    using R = Result<std::string>;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return R::fail(errno_text(errno));
    std::string out;
    struct stat st {};
    // Only a hint that saves regrowing the string: when fstat fails or reports 0, the loop below
    // still reads everything.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal that arrives before any byte was read is no error; the same read is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first because close may overwrite errno.
            const int e = errno;
            ::close(fd);
            return R::fail(errno_text(e));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// Loops because write may take fewer bytes than offered: of 65536 bytes with 4096 taken, 61440
// remain for the next turn. After a failure the file may already hold part of the data.
std::optional<std::string> write_all_fd(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno_text(errno);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return std::nullopt;
}

// Whole MiB, rounded down: a limit of 1572864 bytes (1.5 MiB) reads as 1 MiB.
std::string limit_text(std::size_t limit) {
    return "it would unpack to more than " + std::to_string(limit >> 20) +
           " MiB, more than this device can restore";
}

// The unpacked database; the decompressor's text, or the limit's own.
template <typename Inflate>
auto unpack(const Inflate& inflate, std::size_t limit) -> decltype(inflate(limit)) {
    using R = decltype(inflate(limit));
    // The result type follows the callable, so one wrapper serves both the string and the
    // DatabaseImage decompressors.
    auto out = inflate(limit);
    if (!out) {
        // The limit case is known only by its text, so the callable must build that text with
        // unpack_limit_text from the same limit; otherwise the error falls through to the general
        // line below.
        if (out.error() == unpack_limit_text(limit)) return R::fail("Not a valid snapshot: " + limit_text(limit));
        return R::fail("Not a valid snapshot: " + out.error());
    }
    return out;
}

// A zero unpack_limit means none was set.
std::size_t effective_limit(const SnapshotSettings& s) { return s.unpack_limit ? s.unpack_limit : backup_unpack_limit(); }

// The cast to unsigned char matters: tolower on a negative char is undefined.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_loopback_host(const std::string& host) {
    const std::string h = lower(host);
    if (h == "localhost" || h == "[::1]") return true;
    // 127.0.0.0/8 written as four decimal parts.
    int parts = 0;
    std::size_t i = 0;
    while (i <= h.size()) {
        std::size_t j = h.find('.', i);
        if (j == std::string::npos) j = h.size();
        const std::string part = h.substr(i, j - i);
        // At most three characters, all digits by the next check, so std::stoi below can neither
        // throw nor overflow.
        if (part.empty() || part.size() > 3) return false;
        for (char c : part)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        if (std::stoi(part) > 255 || (parts == 0 && part != "127")) return false;
        ++parts;
        i = j + 1;
    }
    // Short forms such as "127.1" stop at two parts and are refused.
    return parts == 4;
}

// Where a Location header points, seen from the address that sent it.
Result<SnapshotAddress> follow(const SnapshotAddress& from, const std::string& location, bool loopback_http) {
    const std::string scheme = from.origin.substr(0, from.origin.find("://"));
    const std::string l = lower(location.substr(0, 8));
    // A full address passes the same checks as the first one, so a redirect cannot step down to
    // plain http except to an allowed loopback host.
    if (l.rfind("https://", 0) == 0 || l.rfind("http://", 0) == 0) return snapshot_address(location, loopback_http);
    // "//host/path" names a new host but keeps the sender's scheme, so it is checked as a full
    // address too.
    if (location.rfind("//", 0) == 0) return snapshot_address(scheme + ":" + location, loopback_http);
    // From here on the origin stays the sender's, which was already checked, and only the target
    // changes.
    SnapshotAddress next{from.origin, location};
    if (location.empty() || location[0] != '/') {
        const std::string path = from.target.substr(0, from.target.find('?'));
        // A relative location replaces what follows the last slash of the old path, query left
        // out: from "/a/b?x=1", "c.gz" leads to "/a/c.gz".
        next.target = path.substr(0, path.rfind('/') + 1) + location;
    }
    if (const auto hash = next.target.find('#'); hash != std::string::npos) next.target.resize(hash);
    return next;
}

// Other 3xx codes, such as 304, are not followed and end the download as an HTTP error.
bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Redirects followed, not requests made: hops 0 to 5 allow six requests, and a redirect answered
// to the sixth fails.
constexpr int kMaxRedirects = 5;
constexpr auto kReportEvery = std::chrono::milliseconds(200);

// A client is bound to one origin, so each hop needs its own. Null means the origin was not
// usable, which callers must check before use.
std::unique_ptr<httplib::Client> client_for(const SnapshotAddress& at, const SnapshotSettings& s) {
    auto client = std::make_unique<httplib::Client>(at.origin);
    if (!client->is_valid()) return nullptr;
    // Redirects are followed by hand so that the token never goes with one.
    client->set_follow_location(false);
    client->set_connection_timeout(std::chrono::duration_cast<std::chrono::microseconds>(s.connect_timeout));
    // Limits the wait for data, not the whole transfer, so a long download that keeps moving is
    // not cut off.
    client->set_read_timeout(std::chrono::duration_cast<std::chrono::microseconds>(s.read_timeout));
    client->enable_server_certificate_verification(true);
    return client;
}

httplib::Headers bearer(const std::string& token) {
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return h;
}

// 0 stands for "unknown": a missing header, an unreadable one and a stated length of 0 all give
// it.
std::uint64_t content_length(const httplib::Response& r) {
    if (!r.has_header("Content-Length")) return 0;
    return std::strtoull(r.get_header_value("Content-Length").c_str(), nullptr, 10);
}

// The length a HEAD of the first address reports; 0 when it fails or says none.
std::uint64_t head_length(const SnapshotAddress& at, const SnapshotRequest& request, const SnapshotSettings& s) {
    // Serves the progress total only, so any failure here is reported as 0 and never stops the
    // download.
    auto client = client_for(at, s);
    if (!client) return 0;
    auto res = client->Head(at.target, bearer(request.token));
    if (!res || res->status < 200 || res->status > 299) return 0;
    return content_length(*res);
}

// The size of the compressed file on disk, which becomes the result's `bytes`.
struct Downloaded {
    std::uint64_t bytes = 0;
};

// Steps of the download: GET with the token (redirects without it), the
// expected total, the owner-only download file and the throttled progress.
Result<Downloaded> download(const SnapshotRequest& request, const SnapshotSettings& settings, const fs::path& file,
                            const SnapshotEmit& emit, std::size_t limit) {
    using R = Result<Downloaded>;
    auto first = snapshot_address(request.url, settings.loopback_http);
    if (!first) return R::fail("http client: " + first.error());
    // A compressed database is hardly larger than the database itself.
    const std::uint64_t max_download = static_cast<std::uint64_t>(limit) + (limit >> 6) + (1u << 20);
    SnapshotAddress at = *first;
    // One turn is one request. Only a redirect goes round again; every other outcome returns, and
    // the per-request state below starts afresh each time.
    for (int hop = 0;; ++hop) {
        auto client = client_for(at, settings);
        if (!client) return R::fail("http client: the snapshot address cannot be reached by this client");
        // Stays 0 when no response header arrived, which tells a failed connection from an HTTP
        // error further down.
        int status = 0;
        std::optional<std::string> redirect, failure;
        std::uint64_t announced = 0, received = 0, total = 0;
        bool started = false;
        int fd = -1;
        auto last_report = std::chrono::steady_clock::now();
        auto res = client->Get(
            at.target, hop == 0 ? bearer(request.token) : httplib::Headers{},
            [&](const httplib::Response& r) {
                // Kept outside the response because a handler that returns false makes Get yield
                // an error without a response, and the status would be lost.
                status = r.status;
                // Stops before the body is read. A redirect status without a Location falls to the
                // next check and is reported as an HTTP error.
                if (is_redirect(r.status) && r.has_header("Location")) {
                    redirect = r.get_header_value("Location");
                    return false;
                }
                if (r.status < 200 || r.status > 299) return false;
                announced = content_length(r);
                // For a limit of 1024 MiB, max_download is 1024 + 16 + 1 = 1041 MiB. A body
                // announced as larger is refused before any file is created.
                if (announced > max_download) {
                    failure = "snapshot download failed: the snapshot is larger than this device can restore";
                    return false;
                }
                // The total is only for progress reports: the announced length first, then the
                // caller's figure, then a HEAD request. It may remain 0.
                if (announced != 0)
                    total = announced;
                else if (request.expected_total && *request.expected_total != 0)
                    total = *request.expected_total;
                else
                    total = head_length(*first, request, settings);
                // Done only once a 2xx answer has arrived, so redirects and error pages leave no
                // file.
                if (auto err = create_private(file)) {
                    failure = "create temp: " + *err;
                    return false;
                }
                // Without O_CREAT the file keeps the 0600 mode it was made with; had it vanished
                // meanwhile, the open fails instead of making a new one.
                fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                if (fd < 0) {
                    failure = "create temp: " + errno_text(errno);
                    return false;
                }
                // Decides the wording later: a transport error before this point is "failed",
                // after it "interrupted".
                started = true;
                last_report = std::chrono::steady_clock::now();
                return true;
            },
            [&](const char* data, std::size_t n) {
                // Counted before writing, since a body may come without a stated length; the file
                // thus never grows past max_download.
                if (received + n > max_download) {
                    failure = "snapshot download failed: the snapshot is larger than this device can restore";
                    return false;
                }
                if (auto err = write_all_fd(fd, data, n)) {
                    failure = "write temp: " + *err;
                    return false;
                }
                received += n;
                const auto now = std::chrono::steady_clock::now();
                // Pieces that arrive sooner than 200 ms after the last report are counted but not
                // reported.
                if (now - last_report >= kReportEvery) {
                    last_report = now;
                    emit("snapshot-download", nlohmann::ordered_json::array({received, total}));
                }
                return true;
            });
        std::optional<std::string> close_error;
        // Closing can bring up a delayed write error, so it is checked; an earlier failure takes
        // precedence.
        if (fd >= 0 && ::close(fd) != 0 && !failure) close_error = "write temp: " + errno_text(errno);
        // The order of these checks matters. A handler that returned false also leaves `res` as an
        // error, so the handler's own reason, the redirect and the status must be looked at before
        // the client's text.
        if (failure) return R::fail(*failure);
        if (redirect) {
            if (hop == kMaxRedirects) return R::fail("snapshot download failed: too many redirects");
            auto next = follow(at, *redirect, settings.loopback_http);
            if (!next) return R::fail("snapshot download failed: a redirect leads to a refused address: " + next.error());
            // The next turn has hop above 0 and sends no token, even when the redirect leads back
            // to the same host.
            at = *next;
            continue;
        }
        if (status != 0 && (status < 200 || status > 299))
            return R::fail("snapshot download failed: HTTP " + http_status_phrase(status));
        if (!res) {
            if (!started) return R::fail("snapshot download failed: " + httplib::to_string(res.error()));
            return R::fail("snapshot download interrupted: " + httplib::to_string(res.error()));
        }
        if (close_error) return R::fail(*close_error);
        // A body that ended early would otherwise surface only as a broken gzip file. Without an
        // announced length there is nothing to compare.
        if (announced != 0 && received != announced)
            return R::fail("snapshot download interrupted: the body ended after " + std::to_string(received) + " of " +
                           std::to_string(announced) + " bytes");
        // Sent regardless of the 200 ms interval, so even a quick download reports its final
        // count.
        emit("snapshot-download", nlohmann::ordered_json::array({received, total}));
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        return Downloaded{ec ? 0 : static_cast<std::uint64_t>(size)};
    }
}

}  // namespace

// A code outside the table keeps its number: 418 gives "418 <unknown status code>".
std::string http_status_phrase(int status) {
    static const std::map<int, const char*> phrases = {
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"}, {204, "No Content"},
        {205, "Reset Content"}, {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
        {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"},
        {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"},
        {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
        {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
        {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
        {422, "Unprocessable Entity"}, {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
        {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}};
    auto it = phrases.find(status);
    return std::to_string(status) + " " + (it == phrases.end() ? "<unknown status code>" : it->second);
}

Result<SnapshotAddress> snapshot_address(std::string_view url, bool loopback_http) {
    using R = Result<SnapshotAddress>;
    const std::string text(url);
    const std::string head = lower(text.substr(0, 8));
    std::string scheme;
    if (head.rfind("https://", 0) == 0)
        scheme = "https";
    else if (head.rfind("http://", 0) == 0)
        scheme = "http";
    else
        return R::fail("the snapshot address is not an https address");
    const std::string rest = text.substr(scheme.size() + 3);
    // The authority ends at the first of these, so an "@" or ":" in the path or query is not
    // mistaken for part of the host.
    const std::size_t end = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, end);
    std::string target = end == std::string::npos ? "" : rest.substr(end);
    if (const auto hash = target.find('#'); hash != std::string::npos) target.resize(hash);
    if (target.empty() || target[0] != '/') target = "/" + target;
    if (authority.empty()) return R::fail("the snapshot address names no host");
    if (authority.find('@') != std::string::npos)
        return R::fail("the snapshot address must not carry a user name or password");
    // Blanks, control characters and backslashes are refused because other parsers may split a
    // host at them differently.
    for (char c : authority)
        if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') return R::fail("the snapshot address names no host");
    // Used only for the checks below; the origin keeps the full authority. "[::1]:8080" becomes
    // "[::1]", and ":443" becomes empty and is refused.
    std::string host = authority;
    if (host[0] == '[') {
        const auto close = host.find(']');
        if (close == std::string::npos) return R::fail("the snapshot address names no host");
        host = host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    if (host.empty()) return R::fail("the snapshot address names no host");
    if (scheme == "http" && !(loopback_http && is_loopback_host(host)))
        return R::fail("the snapshot address is not an https address");
    return SnapshotAddress{scheme + "://" + authority, target};
}

Result<std::string> make_snapshot_upload(const fs::path& db, const fs::path& copy, const fs::path& package,
                                         std::string_view key) {
    using R = Result<std::string>;
    remove_quietly(package);
    // Carries the first failure past the clean-up below instead of returning at once, so the
    // plaintext copy is removed on every path.
    Status made = done();
    if (auto counts = export_plaintext_copy(db, copy, key); !counts) made = Status(counts.failure());
    if (made) {
        if (auto err = create_private(package))
            made = Status::fail("Create snapshot file: " + *err);
        else
            made = write_gzip_file(copy, package, 6);
    }
    // The copy goes before the package is read back, as the package no longer needs it.
    remove_quietly(copy);
    remove_db_side_files(copy);
    if (!made) {
        remove_quietly(package);
        return R::fail(made.error());
    }
    auto bytes = read_all(package);
    if (!bytes) return R::fail("Read snapshot file: " + bytes.error());
    remove_quietly(package);
    return bytes;
}

void remove_snapshot_probe(const fs::path& data_dir, const std::string& name) {
    const fs::path probe = data_dir / name;
    remove_quietly(probe);
    remove_quietly(with_suffix(probe, "-wal"));
    remove_quietly(with_suffix(probe, "-shm"));
}

namespace {
// The probe file, owner-only: a plaintext snapshot is a whole readable database.
std::optional<std::string> write_probe(const fs::path& probe, std::string_view bytes) {
    // Side files left by an earlier probe must go as well: SQLite would take a leftover "-wal" of
    // this name as belonging to the new database.
    remove_quietly(probe);
    remove_db_side_files(probe);
    return write_file_synced(probe, bytes, 0600);
}
// The image writes itself out, so a large sealed one need not be held in memory as a single
// string.
std::optional<std::string> write_probe(const fs::path& probe, const DatabaseImage& image) {
    remove_quietly(probe);
    remove_db_side_files(probe);
    return image.copy_to(probe);
}
}  // namespace

Result<bool> snapshot_opens_with(std::string_view packed, const fs::path& probe, std::string_view key,
                                 std::size_t limit) {
    auto bytes = unpack([&](std::size_t l) { return gunzip_database(packed, l); }, limit);
    if (!bytes) return Result<bool>::fail(bytes.error());
    // A plaintext database opens with any key, and is never written out to find that out.
    if (is_plaintext_image(*bytes)) return true;
    // A failed write may leave part of the probe behind, so it is removed here too.
    if (auto err = write_probe(probe, *bytes)) {
        remove_snapshot_probe(probe.parent_path(), probe.filename().string());
        return Result<bool>::fail("Write probe file: " + *err);
    }
    // The connection is a temporary that ends with this statement, before the files are removed.
    // Whatever makes the opening fail counts as false.
    const bool opens = open_app_database(probe, key).ok();
    remove_snapshot_probe(probe.parent_path(), probe.filename().string());
    return opens;
}

nlohmann::ordered_json to_json(const SnapshotStageResult& r) {
    return {{"status", r.status}, {"willExit", r.will_exit}, {"bytes", r.bytes}, {"keyUsed", r.key_used}};
}

// Takes `reading_lock` after the download and holds it until return, restart call included, with
// `probe_lock` taken inside it. Callers must hold neither, and code that needs both must lock in
// that order.
Result<SnapshotStageResult> download_and_stage_snapshot(KeyCustody& keys, const SnapshotSettings& settings,
                                                        const SnapshotRequest& request, const SnapshotEmit& emit,
                                                        const SnapshotRestart& restart, std::mutex& probe_lock,
                                                        std::mutex& reading_lock) {
    using R = Result<SnapshotStageResult>;
    const std::string& workspace = request.workspace;
    // The temporary names come from the workspace's own file name: "x.db" gives
    // "x.snapshot_download.db.gz" and "x.snapshot_probe.db", so workspaces with different file
    // names do not collide.
    std::string stem = workspaces::workspace_db_file_name(workspace);
    stem.resize(stem.size() - 3);  // without ".db"
    const fs::path& dir = keys.data_dir();
    if (dir.empty()) return R::fail(kNoDataDirText);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return R::fail(ec.message());
    const fs::path file = dir / (stem + ".snapshot_download.db.gz");
    // Clears a leftover of an earlier run even when the new request fails before its body arrives.
    remove_quietly(file);
    const std::size_t limit = effective_limit(settings);

    auto got = download(request, settings, file, emit, limit);
    if (!got) return R::fail(got.error());
    SnapshotStageResult result;
    result.bytes = got->bytes;

    // Unpacked and proven one at a time with the inspections and restores of backups, so that their memory never
    // adds up; the download itself goes on beside them.
    std::lock_guard one_at_a_time(reading_lock);
    emit("snapshot-stage", "unpacking");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return R::fail("open temp: " + errno_text(errno));
    // Held as a backup's database is (DatabaseImage): a large one is sealed in a nameless file.
    auto bytes = unpack([fd, &dir](std::size_t l) { return gunzip_fd_database_image(fd, dir, l); }, limit);
    ::close(fd);
    if (!bytes) return R::fail(bytes.error());
    // Staged, an empty file would open as an empty database and replace the shop's.
    if (bytes->size() == 0) return R::fail("Not a valid snapshot: it holds no database");
    // The image no longer needs the compressed file once it is unpacked.
    remove_quietly(file);

    emit("snapshot-stage", "checking");
    const std::string probe_name = stem + ".snapshot_probe.db";
    const fs::path probe = dir / probe_name;
    std::optional<std::string> chosen;
    std::string previous;
    // The head is enough to decide this, and unlike bytes() it is also there for an image kept in
    // a sealed file.
    if (is_plaintext_image(bytes->head())) {
        // Opens with any key; staging encrypts it with the current one.
        result.key_used = "current";
    } else {
        std::lock_guard hold(probe_lock);
        if (auto err = write_probe(probe, *bytes)) {
            remove_snapshot_probe(dir, probe_name);
            return R::fail("Write probe file: " + *err);
        }
        auto current = keys.load_or_create_db_key(workspace);
        if (!current) {
            remove_snapshot_probe(dir, probe_name);
            return R::fail(current.error());
        }
        // Kept so that a failed staging can put it back.
        previous = *current;
        if (open_app_database(probe, previous)) {
            result.key_used = "current";
        } else {
            // Only well-formed keys are tried, so nothing else can be adopted.
            for (const auto& candidate : request.key_candidates) {
                if (candidate.empty() || !is_valid_db_key(candidate)) continue;
                if (open_app_database(probe, candidate)) {
                    chosen = candidate;
                    result.key_used = "candidate";
                    // The first candidate that opens the probe wins, so their order is the order
                    // of preference.
                    break;
                }
            }
        }
        // Reached whether or not a key was found; staging works from the image, not from the
        // probe.
        remove_snapshot_probe(dir, probe_name);
    }
    // Empty only when neither the current key nor a candidate opened the probe. This is an answer,
    // not a failure, and it still carries the byte count.
    if (result.key_used.empty()) {
        result.status = "undecryptable";
        return result;
    }

    emit("snapshot-stage", "staging");
    // `chosen` is set only for a candidate. It must be stored before staging, because
    // stage_restore is handed the key store and the workspace but not the key.
    if (chosen)
        if (auto stored = keys.store_db_key(workspace, *chosen, true); !stored) return R::fail(stored.error());
    // The workspace's own cloud copy: the business is the cloud's to say.
    RestoreConsent consent;
    consent.any_business = true;
    if (auto staged = stage_restore(keys, workspace, *bytes, consent); !staged) {
        // The outcome of putting the key back is dropped so that the caller sees why staging
        // failed.
        if (chosen) (void)keys.store_db_key(workspace, previous, true);
        return R::fail(staged.error());
    }
    // Asked for only once the restore is staged. If it fails, the caller gets that error, while
    // the staged restore and an adopted key stay in place.
    auto will_exit = restart();
    if (!will_exit) return R::fail(will_exit.error());
    result.status = "staged";
    result.will_exit = *will_exit;
    return result;
}

SnapshotSettings SnapshotSettings::from_environment() {
    SnapshotSettings s;
    if (const char* ms = std::getenv("QUILLMER_SNAPSHOT_READ_TIMEOUT_MS"); ms != nullptr && *ms != '\0') {
        char* end = nullptr;
        const long v = std::strtol(ms, &end, 10);
        // The whole text must be a number above 0: "5000" sets 5000 ms, while "5s", "0" and "-1"
        // leave the default.
        if (*end == '\0' && v > 0) s.read_timeout = std::chrono::milliseconds(v);
    }
    // Only the exact text "1" turns this on; "true" or "yes" does not.
    if (const char* http = std::getenv("QUILLMER_SNAPSHOT_LOOPBACK_HTTP"); http != nullptr && std::string(http) == "1")
        s.loopback_http = true;
    return s;
}

}  // namespace qm::db_crypto
