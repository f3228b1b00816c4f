// The updater: minisign signatures, the manifest, and checking, downloading
// and installing against a small https feed on 127.0.0.1 with a key pair and
// certificate made for the run.
#include "updater/minisign.h"
#include "updater/updater.h"

#include "config/app_config.h"
#include "lib/services/base64.h"

#include "../db_crypto/custody_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using namespace qm::testing;
using qm::host::Json;
namespace up = qm::updater;

namespace {

// A minisign key pair made with OpenSSL; signs the way minisign does.
struct Signer {
    // Owns the key pair. The unique_ptr also makes a Signer movable but not copyable, so a key is
    // never freed twice.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
    // Chosen freely and not derived from the key, so a test can make two different keys that carry
    // the same id.
    std::string key_id;

    explicit Signer(std::string id = "\x01\x02\x03\x04\x05\x06\x07\x08") : key_id(std::move(id)) {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
        // keygen allocates the key because k starts as null, and reset() below then takes
        // ownership of it.
        EVP_PKEY* k = nullptr;
        EVP_PKEY_keygen_init(ctx.get());
        EVP_PKEY_keygen(ctx.get(), &k);
        key.reset(k);
    }
    std::string raw_sign(std::string_view msg) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // The digest is left null because Ed25519 does its own hashing and OpenSSL accepts no
        // other choice for it.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        unsigned char sig[64];
        // n goes in as the buffer's size and comes back as the length of the signature, 64 bytes
        // for Ed25519.
        size_t n = sizeof sig;
        EVP_DigestSign(ctx.get(), sig, &n, reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
        return std::string(reinterpret_cast<char*>(sig), n);
    }
    // Encodes twice. The inner line holds "Ed", the 8-byte id and the 32-byte key, 42 bytes or 56
    // base64 characters, and the whole two-line text is then base64-encoded again, the form
    // parse_public_key() takes.
    std::string pubkey() const {
        unsigned char pk[32];
        size_t n = sizeof pk;
        EVP_PKEY_get_raw_public_key(key.get(), pk, &n);
        const std::string line = qm::base64_encode("Ed" + key_id + std::string(reinterpret_cast<char*>(pk), n));
        return qm::base64_encode("untrusted comment: minisign public key\n" + line + "\n");
    }
    // prehashed: the newer "ED" form over BLAKE2b-512 of the file; else the legacy "Ed".
    std::string sign(std::string_view data, bool prehashed = true, std::string comment = "timestamp:1\tfile:quillmer") const {
        // What gets signed: the data itself in the legacy form, or its 64-byte hash when
        // prehashed. The two letters written in front of the key id must match that choice, since
        // the verifier picks its method by them.
        std::string message(data);
        if (prehashed) {
            unsigned char out[64];
            unsigned int n = 0;
            EVP_Digest(data.data(), data.size(), out, &n, EVP_blake2b512(), nullptr);
            message.assign(reinterpret_cast<char*>(out), n);
        }
        const std::string sig = raw_sign(message);
        // The second signature covers the first one plus the comment, so neither can be exchanged
        // alone. The label "trusted comment: " is not part of the signed bytes.
        const std::string global = raw_sign(sig + comment);
        return qm::base64_encode("untrusted comment: signature from minisign secret key\n" +
                                 qm::base64_encode((prehashed ? "ED" : "Ed") + key_id + sig) + "\ntrusted comment: " +
                                 comment + "\n" + qm::base64_encode(global) + "\n");
    }
};

up::PublicKey key_of(const Signer& s) {
    auto k = up::parse_public_key(s.pubkey());
    EXPECT_TRUE(k) << k.error();
    return k.value();
}

// The signature file's four lines, for tampering with one.
std::vector<std::string> sig_lines(const std::string& b64) {
    std::vector<std::string> out;
    // The outer base64 layer is removed here. The signatures in the second and fourth lines stay
    // encoded.
    std::string text = qm::base64_decode(b64).value(), line;
    for (char c : text) {
        // Only a newline completes a line, so text after the last newline would be dropped.
        // exchange() hands over the line and leaves an empty one to go on with.
        if (c == '\n') out.push_back(std::exchange(line, {}));
        else line += c;
    }
    return out;
}
// The inverse of sig_lines(): it puts a newline after each line, so unchanged lines give back
// exactly what sign() returned.
std::string sig_file(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return qm::base64_encode(text);
}

}  // namespace

// Reads the key from the settings built with no overrides, so a default that was damaged while
// being edited fails here and not at a user's first update.
TEST(MinisignTest, TheConfiguredDefaultKeyIsAMinisignKey) {
    qm::AppContext context;
    qm::build_app_context(context, {});
    auto key = up::parse_public_key(context.plugin_settings["updater"]["pubkey"].get<std::string>());
    EXPECT_TRUE(key) << key.error();
}

TEST(MinisignTest, AcceptsOnlyAGoodSignatureByTheConfiguredKey) {
    // All three take the default key id but have keys of their own. A signature by
    // same_id_other_key therefore passes the comparison of ids and has to fail on the signature
    // itself.
    const Signer signer, other, same_id_other_key;
    const Signer other_id("\x09\x09\x09\x09\x09\x09\x09\x09");
    // The literal is split because E is a hex digit: written together, "\x7fE" would be read as
    // one longer escape. The length 4 counts the escape and the three letters.
    const std::string package = std::string("\x7f" "ELF", 4) + std::string(5000, 'q');
    const auto good = signer.sign(package);
    // By index: 0 is the untrusted comment, 1 the signature, 2 the trusted comment and 3 the
    // signature over that comment.
    auto lines = sig_lines(good);
    auto forged_comment = lines;
    // Only the comment changes. The package signature still matches, so the refusal has to come
    // from the second signature.
    forged_comment[2] = "trusted comment: timestamp:2\tfile:evil";
    auto unknown_alg = lines;
    {
        // Decodes the signature line to reach the algorithm letters at its start. Changing the
        // first one turns "ED" into "XD" and leaves the key id and signature bytes as they were.
        std::string raw = qm::base64_decode(lines[1]).value();
        raw[0] = 'X';
        unknown_alg[1] = qm::base64_encode(raw);
    }
    // Each refusal is tied to its own message, so a case cannot pass by failing at some other
    // check. The empty package is accepted because its signature is valid; being empty is not a
    // fault, unlike a missing signature.
    const struct {
        const char* name;
        std::string data, signature;
        std::string error;  // empty: accepted
    } cases[] = {
        {"prehashed", package, good, ""},
        {"legacy", package, signer.sign(package, false), ""},
        {"empty package", "", signer.sign(""), ""},
        {"tampered package", package + "x", good, "does not match the downloaded package"},
        {"truncated package", package.substr(0, 100), good, "does not match the downloaded package"},
        {"another key, same key id", package, same_id_other_key.sign(package), "does not match"},
        {"another key id", package, other_id.sign(package), "signed with another key"},
        {"forged trusted comment", package, sig_file(forged_comment), "forged trusted comment"},
        {"unknown algorithm", package, sig_file(unknown_alg), "unknown algorithm"},
        {"missing", package, "", "has no signature"},
        {"not base64", package, "!!!", "is not base64"},
        {"two lines only", package, qm::base64_encode("untrusted comment: x\nabc\n"), "not a minisign signature"},
    };
    const auto key = key_of(signer);
    for (const auto& c : cases) {
        // The result is an error text, and nullopt means the signature was accepted.
        auto err = up::verify_signature(key, c.data, c.signature);
        if (c.error.empty()) EXPECT_EQ(err, std::nullopt) << c.name << ": " << err.value_or("");
        else {
            ASSERT_TRUE(err.has_value()) << c.name;
            EXPECT_THAT(*err, testing::HasSubstr(c.error)) << c.name;
        }
    }
    (void)other;
}

TEST(MinisignTest, RefusesUnusableKeys) {
    // In turn: nothing at all, text that holds no key, a file without its second line, and a key
    // line that decodes to 4 bytes where 42 are needed.
    const std::vector<std::string> keys = {"", "abc", qm::base64_encode("just one line\n"),
                                           qm::base64_encode("untrusted comment: k\n" + qm::base64_encode("Ed12") + "\n")};
    for (const auto& bad : keys)
        EXPECT_FALSE(up::parse_public_key(bad)) << bad;
}

TEST(UpdaterTest, ComparesVersions) {
    // Parts compare as numbers, so 1.10.0 is above 1.9.9. Missing parts count as 0, a suffix such
    // as -beta is ignored, and a part that is no number, like the x in 1.x.1, counts as 0. An
    // empty version equals "0".
    const struct {
        const char *a, *b;
        int want;
    } cases[] = {{"1.2", "1.2.0", 0}, {"1.10.0", "1.9.9", 1}, {"1.2.3-beta", "1.2.3", 0}, {"1.x.1", "1.0.1", 0},
                 {"1.34.0", "1.35.0", -1}, {"2", "1.99.99", 1}, {"", "0", 0}};
    for (const auto& c : cases) EXPECT_EQ(up::compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(UpdaterTest, ReadsTheManifest) {
    // The entry is written for the platform this test runs on, since parse_manifest() picks the
    // package by that key.
    const std::string platform = up::platform_key();
    auto ok = up::parse_manifest(
        Json{{"version", "v1.35.0"}, {"notes", "n"}, {"platforms", {{platform, {{"url", "https://x/q"}, {"signature", "s"}}}}}}.dump(),
        platform);
    ASSERT_TRUE(ok) << ok.error();
    // The leading v of "v1.35.0" is dropped, so the version can be compared and shown as a plain
    // number.
    EXPECT_EQ(ok.value().version, "1.35.0");
    EXPECT_EQ(ok.value().url, "https://x/q");
    // Broken JSON, a list in place of an object, and a missing version, platforms or url all count
    // as decode errors. The last body is well formed but offers only another platform, which has
    // to give a different message.
    const std::pair<std::string, std::string> bad[] = {
        {"{not json", "decode"},
        {"[]", "decode"},
        {Json{{"platforms", Json::object()}}.dump(), "decode"},
        {Json{{"version", "1.35.0"}}.dump(), "decode"},
        {Json{{"version", "1.35.0"}, {"platforms", {{platform, {{"signature", "s"}}}}}}.dump(), "decode"},
        {Json{{"version", "1.35.0"}, {"platforms", {{"windows-x86_64", {{"url", "https://x"}}}}}}.dump(), "no package for"},
    };
    for (const auto& [body, error] : bad) {
        auto r = up::parse_manifest(body, platform);
        ASSERT_FALSE(r) << body;
        EXPECT_THAT(r.error(), testing::HasSubstr(error)) << body;
    }
}

namespace {

// An https feed on 127.0.0.1: the manifest, the package, and a package that
// stops halfway. Its certificate is made for the run by the openssl tool.
struct Feed {
    // Declared first and so destroyed last: the certificate and key files outlast the server that
    // was started from them.
    TempDir dir;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    // The handlers read both on the server's threads without a lock, so set them before sending a
    // request, not while one is running.
    std::string manifest, package;

    Feed() {
        // The address is given as a subjectAltName because clients check an IP address there.
        // -nodes leaves the key without a passphrase, so the server can load it unattended.
        const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" +
                                (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() +
                                "' -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
        // Throws because no feed test can do anything useful without a certificate.
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
        server = std::make_unique<httplib::SSLServer>((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
        server->Get("/updates/manifest.json", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(manifest, "application/json");
        });
        server->Get("/quillmer", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(package, "application/octet-stream");
        });
        server->Get("/truncated", [this](const httplib::Request&, httplib::Response& res) {
            // Announces the full length, so the client can tell that the half it receives is not
            // the whole package.
            res.set_content_provider(package.size(), "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         // With 100000 bytes the first call, at offset 0, sends
                                         // 50000. The next comes at offset 50000, and returning
                                         // false there ends the transfer early.
                                         if (offset >= package.size() / 2) return false;
                                         sink.write(package.data(), package.size() / 2);
                                         return true;
                                     });
        });
        // Binding happens before the thread starts, so the port is already known when url() is
        // first used. The constructor then waits until the server runs, so the first request
        // cannot come too early.
        port = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Feed() {
        // stop() makes the listening call return. Without it join() would wait for ever, and
        // destroying a thread that was not joined ends the program.
        server->stop();
        thread.join();
    }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
    // Offers one package for the platform the test runs on. The path picks the handler that will
    // answer: the whole package, the half one, or for an unknown path a 404. The signature goes in
    // as given, so it may be wrong on purpose.
    void publish(const std::string& version, const std::string& path, const std::string& signature) {
        manifest = Json{{"version", version},
                        {"notes", "Faster counter"},
                        {"pub_date", "2026-12-01T00:00:00Z"},
                        {"platforms", {{up::platform_key(), {{"url", url(path)}, {"signature", signature}}}}}}
                       .dump();
    }
};

// When ok is false, value carries the error text instead of a result.
struct Answer {
    bool ok = false;
    Json value;
};

struct Harness {
    Feed& feed;
    TempDir program_dir;
    std::vector<Json> events;
    std::mutex m;
    // Counted on the plugin's worker, just after the install's answer went out.
    std::atomic<int> restarts{0};
    // Declared last so that it is destroyed first, while the event list, mutex and counter its
    // callbacks use still exist.
    std::unique_ptr<up::UpdaterPlugin> plugin;

    Harness(Feed& f, const Signer& signer, std::string endpoint = {}) : feed(f) {
        up::Settings s;
        s.endpoints = {endpoint.empty() ? f.url("/updates/manifest.json") : endpoint};
        s.pubkey = signer.pubkey();
        // The feed's certificate signs itself, so it is named here as its own authority. Without
        // this the https connection is refused.
        s.ca_file = (f.dir / "cert.pem").string();
        s.current_version = "1.34.0";
        s.program = program_dir / "quillmer";
        // Known contents let a test tell whether an install replaced the file or left it alone.
        spit(s.program, "old program");
        plugin = std::make_unique<up::UpdaterPlugin>(
            s, key_of(signer),
            [this](const std::string&, const std::string& event, const Json& payload) {
                // The callback may run on the plugin's own thread, so appending is done under the
                // lock.
                std::lock_guard lock(m);
                EXPECT_EQ(event, up::kDownloadEvent);
                events.push_back(payload);
            },
            [this] { ++restarts; });
    }
    // Turns the plugin's asynchronous answer into a plain return value by waiting for the
    // responder. There is no time limit, so a command that never answers hangs the test.
    Answer call(const std::string& command, Json args = Json::object()) {
        std::promise<Answer> done;
        qm::host::Call c;
        c.name = "plugin:updater|" + command;
        c.payload = qm::host::Payload::from_json(std::move(args));
        // The responder captures done by reference. That works because this function does not
        // return before the answer has arrived.
        c.responder = std::make_shared<qm::host::Responder>([&done](bool ok, Json v) { done.set_value({ok, std::move(v)}); });
        plugin->handle(command, std::move(c));
        return done.get_future().get();
    }
    std::string program() { return slurp(program_dir / "quillmer"); }
};

}  // namespace

TEST(UpdaterTest, ChecksDownloadsVerifiesAndInstalls) {
    Feed feed;
    const Signer signer;
    // 19 bytes of script plus 200000 filler bytes, 200019 in all, which is the length the Started
    // event has to announce.
    feed.package = "#!/bin/sh\necho new\n" + std::string(200000, '#');
    feed.publish("1.35.0", "/quillmer", signer.sign(feed.package));
    Harness h(feed, signer);

    auto found = h.call("check");
    ASSERT_TRUE(found.ok) << found.value;
    EXPECT_EQ(found.value["version"], "1.35.0");
    EXPECT_EQ(found.value["currentVersion"], "1.34.0");
    // The number under which the plugin remembers the update it found; download and install refer
    // to it.
    const int rid = found.value["rid"].get<int>();

    // Installing before anything was downloaded must be refused and leave the program as it was.
    auto early = h.call("install", {{"rid", rid}});
    EXPECT_FALSE(early.ok);
    EXPECT_EQ(h.program(), "old program");

    ASSERT_TRUE(h.call("download", {{"rid", rid}}).ok);
    // Three is the least possible: Started, one Progress and Finished. How many Progress events
    // come depends on how the data arrives.
    ASSERT_GE(h.events.size(), 3u);
    EXPECT_EQ(h.events.front()["event"], "Started");
    EXPECT_EQ(h.events.front()["data"]["contentLength"], feed.package.size());
    // Each chunkLength is the size of one piece, not a running total, so together they must give
    // the size of the package.
    std::size_t sum = 0;
    for (const auto& e : h.events)
        if (e["event"] == "Progress") sum += e["data"]["chunkLength"].get<std::size_t>();
    EXPECT_EQ(sum, feed.package.size());
    EXPECT_EQ(h.events.back()["event"], "Finished");
    // Downloading alone must not touch the program; only install replaces it.
    EXPECT_EQ(h.program(), "old program");

    ASSERT_TRUE(h.call("install", {{"rid", rid}}).ok);
    EXPECT_EQ(h.program(), feed.package);
    // The download is plain data, so the installer has to see to the execute bit, or the program
    // could not be started again.
    EXPECT_EQ(std::filesystem::status(h.program_dir / "quillmer").permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::owner_exec);
    // The restart follows the answer: wait for it.
    for (int i = 0; i < 500 && h.restarts.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait ends after 500 rounds of 10 ms, about 5 seconds, so a missing restart shows up as a
    // failure here and not as a hang.
    EXPECT_EQ(h.restarts.load(), 1);
    // The program must be the only file left, with no temporary or backup copy beside it.
    EXPECT_THAT(names_in(h.program_dir.path), testing::ElementsAre("quillmer"));
}

TEST(UpdaterTest, NothingNewerIsNoUpdate) {
    Feed feed;
    const Signer signer;
    // The same version, an older one, and one with a suffix, which compares equal to 1.34.0 and so
    // is not offered either.
    for (const char* version : {"1.34.0", "1.33.9", "1.34.0-beta"}) {
        // The signature belongs to other bytes, which does not matter here, because check does not
        // download the package.
        feed.publish(version, "/quillmer", signer.sign("x"));
        Harness h(feed, signer);
        auto r = h.call("check");
        ASSERT_TRUE(r.ok) << r.value;
        // Having no update is a success with a null value, not an error.
        EXPECT_TRUE(r.value.is_null()) << version;
    }
}

TEST(UpdaterTest, RefusedDownloadsInstallNothing) {
    Feed feed;
    // Both have the default key id, so the stranger's signature is refused for the signature
    // itself and not for its id.
    const Signer signer, stranger;
    feed.package = std::string(100000, 'p');
    // The last two cases carry a correct signature for the whole package, so the refusal has to
    // come from the transfer.
    const struct {
        const char* name;
        std::string path, signature, error;
    } cases[] = {
        {"signed by another key", "/quillmer", stranger.sign(feed.package), "the update was refused"},
        {"signature of other bytes", "/quillmer", signer.sign("other"), "does not match the downloaded package"},
        {"no signature", "/quillmer", "", "has no signature"},
        {"truncated package", "/truncated", signer.sign(feed.package), "cut short"},
        {"package missing", "/gone", signer.sign(feed.package), "answered 404"},
    };
    for (const auto& c : cases) {
        feed.publish("1.35.0", c.path, c.signature);
        // A new harness for each case starts with the old program and a restart count of 0, so no
        // case can hide behind another.
        Harness h(feed, signer);
        auto found = h.call("check");
        // The check succeeds even with a bad or missing signature, since that is only examined
        // once the package has been downloaded.
        ASSERT_TRUE(found.ok) << c.name;
        auto r = h.call("download_and_install", {{"rid", found.value["rid"]}});
        ASSERT_FALSE(r.ok) << c.name;
        EXPECT_THAT(r.value.get<std::string>(), testing::HasSubstr(c.error)) << c.name;
        EXPECT_EQ(h.program(), "old program") << c.name;
        EXPECT_EQ(h.restarts.load(), 0) << c.name;
        EXPECT_THAT(names_in(h.program_dir.path), testing::ElementsAre("quillmer")) << c.name;
    }
}

TEST(UpdaterTest, FeedFaultsAreToldApart) {
    Feed feed;
    const Signer signer;
    // JSON that stops in the middle, so the feed answers properly but its body cannot be read.
    feed.manifest = "{\"version\": ";
    {
        Harness h(feed, signer);
        auto r = h.call("check");
        ASSERT_FALSE(r.ok);
        EXPECT_THAT(r.value.get<std::string>(), testing::HasSubstr("decode"));
    }
    {
        // Nothing listens on the port any more.
        int closed_port = 0;
        {
            // Lives only for this block. Its destructor stops the server, which leaves a port
            // number that was just in use and now refuses connections.
            Feed gone;
            closed_port = gone.port;
        }
        Harness h(feed, signer, "https://127.0.0.1:" + std::to_string(closed_port) + "/updates/manifest.json");
        auto r = h.call("check");
        ASSERT_FALSE(r.ok);
        EXPECT_THAT(r.value.get<std::string>(), testing::HasSubstr("network error"));
    }
    {
        // A certificate no configured authority vouches for.
        feed.publish("1.35.0", "/quillmer", signer.sign("x"));
        Harness h(feed, signer);
        // These settings leave ca_file unset, so nothing vouches for the feed's certificate. The
        // feed is up and offers a newer version, which leaves the certificate as the reason for
        // the failure.
        up::Settings s;
        s.endpoints = {feed.url("/updates/manifest.json")};
        s.pubkey = signer.pubkey();
        s.current_version = "1.34.0";
        // Takes the place of the harness's own plugin, so call() now goes to this one. It gets no
        // callbacks, as the check is expected to fail before there is an event or a restart to
        // report.
        h.plugin = std::make_unique<up::UpdaterPlugin>(s, key_of(signer), nullptr, nullptr);
        auto r = h.call("check");
        EXPECT_FALSE(r.ok);
    }
    {
        Harness h(feed, signer);
        // No check was made with this plugin, so no number is valid yet, and the command must
        // answer with an error.
        auto r = h.call("download", {{"rid", 99}});
        ASSERT_FALSE(r.ok);
        EXPECT_THAT(r.value.get<std::string>(), testing::HasSubstr("no update with that number"));
    }
}
