/*
 * Finds and fetches a newer program package over https and installs it. handle() takes a command,
 * turns down unknown ones at once and gives the rest to a thread kept in jobs_, which answers
 * through the call's responder. check() stores a newer manifest in pending_ under a number (rid),
 * and the page passes that number back to download and install, so a check has to come first.
 * download() keeps the package in the Pending entry only after its signature holds, and install()
 * verifies it again before replace_program() renames it into place. mutex_ guards pending_,
 * next_rid_ and jobs_.
 */
#include "updater/updater.h"


#include "lib/services/kiosk.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qm::updater {

namespace {

using host::Json;

// A package bigger than this is no program of ours.
constexpr std::size_t kMaxPackageBytes = std::size_t{1} << 30;
// 1,048,576 bytes. A manifest beyond this makes fetch() fail, so check() moves on to the next
// endpoint.
constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

// Splits on dots after dropping everything from the first "-": "1.10.0-rc1" gives {1, 10, 0}. The
// result has at least one element, as an empty text gives {0}.
std::vector<long> version_pieces(std::string_view v) {
    v = v.substr(0, v.find('-'));
    std::vector<long> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = v.find('.', start);
        const std::string_view piece = v.substr(start, end == std::string_view::npos ? v.size() - start : end - start);
        long n = 0;
        bool digits = !piece.empty();
        for (char c : piece) digits = digits && c >= '0' && c <= '9';
        // At most 17 digits are read, which fits a 64-bit long without overflow; a longer piece
        // stays 0.
        if (digits && piece.size() < 18)
            for (char c : piece) n = n * 10 + (c - '0');
        out.push_back(n);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

struct Address {
    std::string origin;  // https://host[:port]
    std::string path;
};

// Splits an address into the part the http client connects to and the part it asks for: after the
// scheme, "host:8443/a.json" gives an origin ending in "host:8443" and the path "/a.json". The
// scheme test is an exact lower-case prefix match.
Result<Address> https_address(const std::string& url) {
    if (url.rfind("https://", 0) != 0) return Result<Address>::fail("the address " + url + " is not an https address");
    const std::size_t slash = url.find('/', 8);
    Address a{slash == std::string::npos ? url : url.substr(0, slash),
              slash == std::string::npos ? "/" : url.substr(slash)};
    // An origin of 8 characters is the bare scheme, as when a third slash follows it directly.
    if (a.origin.size() <= 8) return Result<Address>::fail("the address " + url + " names no host");
    return Result<Address>::ok(a);
}

// status stays 0 until response headers arrive; fetch() relies on that to tell an unreachable
// server from a broken download.
struct Fetched {
    int status = 0;
    std::string body;
};

// One GET over https. `on_start` hears the announced length (0 when unknown),
// `on_chunk` each piece's size. Network faults say "network", a body that
// stops early says "cut short".
Result<Fetched> fetch(const Settings& s, const std::string& url, std::size_t cap,
                      const std::function<void(std::uint64_t)>& on_start = {},
                      const std::function<void(std::size_t)>& on_chunk = {}) {
    using R = Result<Fetched>;
    auto address = https_address(url);
    if (!address) return R::fail(address.error());
    httplib::Client client(address.value().origin);
    if (!s.ca_file.empty()) client.set_ca_cert_path(s.ca_file);
    client.enable_server_certificate_verification(true);
    client.set_follow_location(true);
    client.set_connection_timeout(15);
    // In seconds, and for one wait on the socket, not for the whole transfer, so a large package
    // may take longer as long as data keeps coming.
    client.set_read_timeout(60);
    Fetched out;
    std::uint64_t announced = 0;
    bool too_big = false;
    auto res = client.Get(
        address.value().path, httplib::Headers{},
        [&](const httplib::Response& r) {
            out.status = r.status;
            if (r.has_header("Content-Length")) announced = std::strtoull(r.get_header_value("Content-Length").c_str(), nullptr, 10);
            // Refuses on the announced length alone, before any of the body is read. A missing or
            // unreadable length is 0 and passes here; the check in the body callback then does the
            // work.
            if (announced > cap) {
                too_big = true;
                return false;
            }
            // Only a 200 answer is reported, so the body of an error page never shows up as
            // download progress.
            if (r.status == 200 && on_start) on_start(announced);
            return true;
        },
        [&](const char* data, std::size_t n) {
            // Counts what really arrives, since the length may be unannounced. The piece is
            // refused before it is appended, so body never grows past cap.
            if (out.body.size() + n > cap) {
                too_big = true;
                return false;
            }
            out.body.append(data, n);
            if (out.status == 200 && on_chunk) on_chunk(n);
            return true;
        });
    // Tested before res: a callback that returns false also makes the request fail, and the size
    // refusal would otherwise be reported as a cut or network fault.
    if (too_big) return R::fail("the update server sent more than " + std::to_string(cap) + " bytes");
    if (!res) {
        if (out.status != 0)
            return R::fail("the download was cut short (" + std::to_string(out.body.size()) + " of " +
                           std::to_string(announced) + " bytes): " + httplib::to_string(res.error()));
        return R::fail("network error reaching " + address.value().origin + ": " + httplib::to_string(res.error()));
    }
    if (out.status != 200) return R::fail("the update server answered " + std::to_string(out.status) + " for " + url);
    // Catches a transfer that ended without an error but with the wrong size. With no announced
    // length there is nothing to compare.
    if (announced != 0 && out.body.size() != announced)
        return R::fail("the download was cut short (" + std::to_string(out.body.size()) + " of " +
                       std::to_string(announced) + " bytes)");
    return R::ok(std::move(out));
}

std::string os_error(int e) { return std::strerror(e); }

// Writes the package beside the program and renames it over the program, so
// the program file is either the old one or the whole new one.
std::optional<std::string> replace_program(const std::filesystem::path& program, const std::string& bytes) {
    // Staged in the program's own folder because rename() cannot move a file across file systems.
    // O_TRUNC below clears what an earlier, interrupted attempt left under this name.
    const std::filesystem::path staged = program.string() + ".update";
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return "could not write the update beside " + program.string() + ": " + os_error(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal has written nothing and is simply repeated; a short
        // write is handled by advancing done.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved first, because close() and unlink() may overwrite it before the
            // message is built.
            const int e = errno;
            ::close(fd);
            ::unlink(staged.c_str());
            return "could not write the update: " + os_error(e);
        }
        done += static_cast<std::size_t>(n);
    }
    // The mode given to open() is cut by the umask and ignored for a file that already exists, so
    // it is set again here. fsync() comes before the rename so that after a crash the program's
    // name does not lead to data that never reached the disk.
    if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        ::unlink(staged.c_str());
        return "could not write the update: " + os_error(e);
    }
    ::close(fd);
    // Swaps the directory entry in one step. A process still running the old program keeps its old
    // file until it exits.
    if (::rename(staged.c_str(), program.c_str()) != 0) {
        const int e = errno;
        ::unlink(staged.c_str());
        return "could not put the update in place of " + program.string() + ": " + os_error(e);
    }
    return std::nullopt;
}

}  // namespace

// Compares numerically, piece by piece, and the first difference decides: "1.10.0" against "1.9.3"
// gives 1, since 10 > 9.
int compare_versions(std::string_view a, std::string_view b) {
    const auto pa = version_pieces(a), pb = version_pieces(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        // The shorter version is padded with zeros, so "1.2" equals "1.2.0".
        const long x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// Fixed when the program is built. On any other processor the key is "linux-unknown", and
// parse_manifest() fails unless the feed lists a package under that name.
std::string platform_key() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

Result<Manifest> parse_manifest(std::string_view body, const std::string& platform) {
    using R = Result<Manifest>;
    // The last argument turns exceptions off; broken JSON comes back as a discarded value, tested
    // on the next line.
    Json j = Json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return R::fail("failed to decode the update manifest: it is not a JSON object");
    Manifest m;
    if (!j.contains("version") || !j["version"].is_string() || j["version"].get<std::string>().empty())
        return R::fail("failed to decode the update manifest: it has no version");
    m.version = j["version"].get<std::string>();
    // Drops one leading "v", as in "v1.4.0"; otherwise version_pieces() would read "v1" as no
    // number and count it as 0.
    if (!m.version.empty() && (m.version[0] == 'v' || m.version[0] == 'V')) m.version.erase(0, 1);
    if (j.contains("notes") && j["notes"].is_string()) m.notes = j["notes"].get<std::string>();
    if (j.contains("pub_date") && j["pub_date"].is_string()) m.date = j["pub_date"].get<std::string>();
    const auto platforms = j.find("platforms");
    if (platforms == j.end() || !platforms->is_object())
        return R::fail("failed to decode the update manifest: it has no platforms");
    const auto entry = platforms->find(platform);
    // Worded without "decode", since the feed can be sound and merely offer nothing for this
    // platform.
    if (entry == platforms->end() || !entry->is_object())
        return R::fail("the update manifest has no package for " + platform);
    if (!entry->contains("url") || !(*entry)["url"].is_string())
        return R::fail("failed to decode the update manifest: the package for " + platform + " has no url");
    m.url = (*entry)["url"].get<std::string>();
    // A missing signature is no fault of the manifest here: the field stays empty and
    // verify_signature() judges it once the package is fetched.
    if (entry->contains("signature") && (*entry)["signature"].is_string())
        m.signature = (*entry)["signature"].get<std::string>();
    // Moved last, because platforms and entry point into j and must not be used afterwards.
    m.raw = std::move(j);
    return R::ok(std::move(m));
}

// One bad endpoint fails the whole settings, and so does an empty list, so check() has at least
// one address to try. The public key is only tested for presence here, not parsed.
Result<Settings> settings_from_json(const nlohmann::ordered_json& j, std::string current_version) {
    using R = Result<Settings>;
    if (!j.is_object()) return R::fail("the updater's settings are missing");
    Settings s;
    const auto endpoints = j.find("endpoints");
    if (endpoints == j.end() || !endpoints->is_array() || endpoints->empty())
        return R::fail("the updater has no endpoints");
    for (const auto& e : *endpoints) {
        if (!e.is_string() || e.get<std::string>().rfind("https://", 0) != 0)
            return R::fail("an updater endpoint is not an https address");
        s.endpoints.push_back(e.get<std::string>());
    }
    const auto pubkey = j.find("pubkey");
    if (pubkey == j.end() || !pubkey->is_string() || pubkey->get<std::string>().empty())
        return R::fail("the updater has no public key");
    s.pubkey = pubkey->get<std::string>();
    // contains() has to come first: operator[] on a const JSON object may not be used with a
    // missing key.
    if (j.contains("ca") && j["ca"].is_string()) s.ca_file = j["ca"].get<std::string>();
    s.current_version = std::move(current_version);
    s.program = running_program();
    return R::ok(std::move(s));
}

UpdaterPlugin::UpdaterPlugin(Settings settings, PublicKey key, Emit emit, std::function<void()> restart)
    : settings_(std::move(settings)), key_(key), emit_(std::move(emit)), restart_(std::move(restart)) {}

// The jobs use this object through a captured this, so they must end before its members are
// destroyed. After an earlier on_exit() the list is empty and this does nothing.
UpdaterPlugin::~UpdaterPlugin() { on_exit(); }

void UpdaterPlugin::on_exit() {
    std::vector<std::thread> jobs;
    {
        // The threads are taken out under the lock but joined without it: a running check() needs
        // mutex_ to store its result, and joining while holding it would deadlock.
        std::lock_guard lock(mutex_);
        jobs.swap(jobs_);
    }
    for (auto& t : jobs)
        if (t.joinable()) t.join();
}

void UpdaterPlugin::run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.emplace_back(std::move(job));
}

// Looks up the entry for args.rid; on failure returns null and puts the reason in error. The
// shared pointer lets a job go on using the entry without holding mutex_.
std::shared_ptr<UpdaterPlugin::Pending> UpdaterPlugin::pending(const Json& args, std::string& error) {
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_integer()) {
        error = "invalid args `rid`: expected the update's number";
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    const auto it = pending_.find(args["rid"].get<int>());
    if (it == pending_.end()) {
        error = "no update with that number was found; check for updates again";
        return nullptr;
    }
    return it->second;
}

void UpdaterPlugin::handle(std::string_view command, host::Call call) {
    if (command == "check") return run([this, call = std::move(call)]() mutable { check(std::move(call)); });
    const bool get = command == "download", put = command == "install", both = command == "download_and_install";
    if (!get && !put && !both)
        return call.responder->reject("command plugin:updater|" + std::string(command) + " is not available yet");
    std::string error;
    // A bytes payload is replaced by a null JSON, which pending() turns down as a missing rid.
    // Once pending() has succeeded, reading rid below needs no further test.
    auto p = pending(call.payload.is_bytes ? Json() : call.payload.json, error);
    if (!p) return call.responder->reject(error);
    const int rid = call.payload.json["rid"].get<int>();
    run([this, p, rid, get, put, both, call = std::move(call)] {
        if (get || both) {
            if (auto err = download(p, rid, call.window)) return call.responder->reject(*err);
        }
        if (put || both) {
            if (auto err = install(p)) return call.responder->reject(*err);
            // Answered before the restart, which may end the process and leave the page without a
            // reply.
            call.responder->resolve(nullptr);
            if (restart_) restart_();
            return;
        }
        call.responder->resolve(nullptr);
    });
}

// Tries the endpoints in order. Only a failed fetch leads to the next one; the first manifest
// received settles the answer, even if it cannot be parsed or is not newer.
void UpdaterPlugin::check(host::Call call) {
    std::string last_error;
    for (const auto& endpoint : settings_.endpoints) {
        auto got = fetch(settings_, endpoint, kMaxManifestBytes);
        if (!got) {
            last_error = got.error();
            continue;
        }
        auto manifest = parse_manifest(got.value().body, platform_key());
        if (!manifest) return call.responder->reject(manifest.error());
        // Null tells the page that it is up to date. An equal version counts as that too, and so
        // does one differing only after the "-".
        if (compare_versions(manifest.value().version, settings_.current_version) <= 0)
            return call.responder->resolve(nullptr);
        // Built before the manifest is moved into pending_ below, which would leave these fields
        // emptied.
        Json answer = {{"currentVersion", settings_.current_version},
                       {"version", manifest.value().version},
                       {"date", manifest.value().date},
                       {"body", manifest.value().notes},
                       {"rawJson", manifest.value().raw}};
        {
            std::lock_guard lock(mutex_);
            const int rid = next_rid_++;
            pending_[rid] = std::make_shared<Pending>(Pending{std::move(manifest.value()), std::nullopt});
            answer["rid"] = rid;
        }
        return call.responder->resolve(std::move(answer));
    }
    // Reached when no endpoint could be fetched; the page hears only the last one's failure.
    call.responder->reject(last_error);
}

std::optional<std::string> UpdaterPlugin::download(const std::shared_ptr<Pending>& p, int rid, const std::string& window) {
    // A package already verified for this rid is not fetched again, and in that case no events are
    // sent.
    if (p->bytes) return std::nullopt;
    auto send = [&](const char* event, Json data) {
        if (emit_) emit_(window, kDownloadEvent, Json{{"rid", rid}, {"event", event}, {"data", std::move(data)}});
    };
    auto got = fetch(
        settings_, p->manifest.url, kMaxPackageBytes,
        [&](std::uint64_t total) { send("Started", {{"contentLength", total}}); },
        [&](std::size_t n) { send("Progress", {{"chunkLength", n}}); });
    if (!got) return got.error();
    // Runs before the bytes are stored, so a set p->bytes means a package that passed. "Finished"
    // is likewise sent only after this.
    if (auto bad = verify_signature(key_, got.value().body, p->manifest.signature))
        return "the update was refused: " + *bad;
    p->bytes = std::move(got.value().body);
    send("Finished", Json::object());
    return std::nullopt;
}

std::optional<std::string> UpdaterPlugin::install(const std::shared_ptr<Pending>& p) {
    if (!p->bytes) return "the update has not been downloaded yet";
    // Checked again: the bytes written over the program are the ones verified now.
    if (auto bad = verify_signature(key_, *p->bytes, p->manifest.signature)) return "the update was refused: " + *bad;
    if (settings_.program.empty()) return "could not find the program's own file";
    return replace_program(settings_.program, *p->bytes);
}

}  // namespace qm::updater
