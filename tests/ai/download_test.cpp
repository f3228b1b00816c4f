// Downloads from the fake model host: resume, restart, faults, cancel.
#include "tests/ai/ai_fixture.h"
#include "tests/fakes/model_host.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

namespace {

using qm::Json;
using qm::test::AiFixture;
using qm::test::Event;
using Fault = qm::test::ModelHost::Fault;

// The letters step by 7 modulo 26, so byte 4 is 'c' (28 % 26 = 2) and byte 5 is 'j' (35 % 26 = 9).
// The pattern repeats only every 26 bytes, so a resumed body written 1000 bytes out of place shows
// up in a comparison, 1000 not being a multiple of 26. For n below 4 the four opening letters are
// still returned.
std::string model_bytes(std::size_t n) {
    std::string s = "GGUF";
    for (std::size_t i = 4; i < n; ++i) s += static_cast<char>('a' + (i * 7) % 26);
    return s;
}

std::string sha256_hex(const std::string& s) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), md);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : md) {
        // High half first, in lower case: the byte 0xAF becomes "af".
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::vector<Json> progress_of(const std::vector<Event>& events) {
    std::vector<Json> out;
    for (const auto& e : events)
        if (e.name == "ai:progress") out.push_back(e.payload);
    return out;
}

// Short limits, so that a host which goes quiet fails a test after about a second of silence.
qm::ai::DownloadOptions quick() {
    qm::ai::DownloadOptions o;
    o.connect_timeout = std::chrono::seconds(2);
    o.read_timeout = std::chrono::seconds(1);
    return o;
}

// One row of the table below. The two first_ fields are compared only when the download succeeds,
// and partial_after only when it fails.
struct Case {
    const char* name;
    Fault fault;
    std::size_t partial;  // bytes already in the partial file; npos for none
    const char* path;
    // Outcome: the error text, or "" when the model is in place.
    const char* error;
    // One entry per request, "" where no Range header was sent. Two entries therefore mean a
    // second request, made after a redirect or after an unusable partial answer.
    std::vector<std::string> ranges;  // Range headers the host saw
    std::uint64_t first_downloaded;   // of the first progress event
    std::uint64_t first_total;
    std::size_t partial_after;        // length of the partial file after a failure
};

// Runs one download per host behaviour and checks the requests, the files, the events and the
// answer together. A partial file is kept when the host refuses or breaks off, and written over
// from 0 when the host does not honour the range asked for.
TEST(AiDownload, EachHostBehaviour) {
    constexpr std::size_t kSize = 64 * 1024;
    constexpr std::size_t none = std::string::npos;
    const std::vector<Case> cases = {
        {"fresh", Fault::None, none, "/model.gguf", "", {""}, 0, kSize, 0},
        {"resume", Fault::None, 1000, "/model.gguf", "", {"bytes=1000-"}, 1000, kSize, 0},
        {"0-byte partial sends no Range", Fault::None, 0, "/model.gguf", "", {""}, 0, kSize, 0},
        {"Range ignored restarts at 0", Fault::IgnoreRange, 1000, "/model.gguf", "", {"bytes=1000-"}, 0, kSize, 0},
        {"wrong Content-Range restarts at 0", Fault::WrongContentRange, 1000, "/model.gguf", "",
         {"bytes=1000-", ""}, 0, kSize, 0},
        {"redirect is followed", Fault::None, none, "/moved", "", {"", ""}, 0, kSize, 0},
        {"no length gives total 0", Fault::NoLength, none, "/model.gguf", "", {""}, 0, 0, 0},
        {"404", Fault::NotFound, 1000, "/model.gguf", "HTTP 404 Not Found", {"bytes=1000-"}, 0, 0, 1000},
        {"416 keeps the partial", Fault::RangeNotSatisfiable, 1000, "/model.gguf", "HTTP 416 Range Not Satisfiable",
         {"bytes=1000-"}, 0, 0, 1000},
        {"truncated body fails, partial kept", Fault::Truncated, none, "/model.gguf",
         "The download ended early: 32768 of 65536 bytes.", {""}, 0, kSize, kSize / 2},
    };
    qm::test::ModelHost host(model_bytes(kSize));
    const std::string content = model_bytes(kSize);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AiFixture f(quick());
        host.set_fault(c.fault);
        // The host is shared by all rows and its list of ranges keeps growing, so only the entries
        // added after this point belong to the current row.
        const auto before = host.ranges().size();
        if (c.partial != none) {
            std::filesystem::create_directories(f.data / "ai");
            // The partial is a true beginning of the model, so a correct resume ends with exactly
            // the full content.
            qm::test::write_file(f.partial_path("lite"), content.substr(0, c.partial));
        }
        auto answer = f.call("download_ai_model", {{"url", host.url(c.path)}, {"tier", "lite"}});
        auto events = f.recorded();
        auto ranges = host.ranges();
        EXPECT_EQ(std::vector<std::string>(ranges.begin() + static_cast<long>(before), ranges.end()), c.ranges);
        auto status = f.call("get_ai_status").value;
        // Holds after success and failure alike: a finished download must not leave its tier
        // marked as running.
        EXPECT_EQ(status["downloading_tier"], Json(nullptr));
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(answer.ok) << answer.error();
            EXPECT_EQ(qm::test::read_file(f.model_path("lite")), content);
            EXPECT_FALSE(std::filesystem::exists(f.partial_path("lite")));
            auto progress = progress_of(events);
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.front()["downloaded"], c.first_downloaded);
            EXPECT_EQ(progress.front()["total"], c.first_total);
            // Whole-number division: a resume at 1000 of 65536 bytes starts at 100000 / 65536 = 1
            // percent. An unknown total is reported as 0 and must not be divided by, so the
            // percentage stays 0.
            EXPECT_EQ(progress.front()["pct"], c.first_total ? c.first_downloaded * 100 / c.first_total : 0);
            for (std::size_t i = 1; i < progress.size(); ++i) {
                if (c.first_total == 0) {
                    EXPECT_EQ(progress[i]["pct"], 0);
                } else {
                    // With a known length an event is sent only when the whole percentage has
                    // risen, which bounds a download to 101 progress events however many chunks
                    // arrive.
                    EXPECT_GT(progress[i]["pct"].get<int>(), progress[i - 1]["pct"].get<int>());
                }
            }
            if (c.first_total) {
                EXPECT_EQ(progress.back()["pct"], 100);
            }
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back().name, "ai:download-done");
            EXPECT_EQ(events.back().payload, Json({{"tier", "lite"}}));
        } else {
            ASSERT_FALSE(answer.ok);
            EXPECT_EQ(answer.error(), c.error);
            EXPECT_FALSE(std::filesystem::exists(f.model_path("lite")));
            // The kept length is what a later download resumes from: 1000 bytes after the 404 and
            // the 416, 32768 after the truncated body.
            EXPECT_EQ(qm::test::read_file(f.partial_path("lite")).size(), c.partial_after);
            // A failure is told by the answer alone; no closing event follows the progress events.
            for (const auto& e : events) EXPECT_EQ(e.name, "ai:progress");
        }
    }
}

// The quiet connection is given up after the one-second read time-out from quick(). It is reported
// in the same words as a body cut short, and the 1024 bytes that did arrive stay for a resume.
TEST(AiDownload, AStalledTransferTimesOutKeepingThePartial) {
    qm::test::ModelHost host(model_bytes(8 * 1024));
    host.set_fault(Fault::Stalled);
    AiFixture f(quick());
    auto answer = f.call("download_ai_model", {{"url", host.url()}, {"tier", "max"}});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), "The download ended early: 1024 of 8192 bytes.");
    EXPECT_EQ(qm::test::read_file(f.partial_path("max")).size(), 1024u);
    EXPECT_FALSE(std::filesystem::exists(f.model_path("max")));
}

TEST(AiDownload, CancelKeepsThePartialAndTheNextDownloadResumes) {
    const std::string content = model_bytes(256 * 1024);
    qm::test::ModelHost host(content);
    host.set_fault(Fault::Slow);
    AiFixture f(quick());
    auto running = f.start("download_ai_model", {{"url", host.url()}, {"tier", "standard"}});
    // Makes sure the transfer is under way before it is cancelled. The pause after it lets some
    // bytes reach the partial file while the slow host is still far from done.
    ASSERT_TRUE(f.wait_for("ai:progress"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(f.call("get_ai_status").value["downloading_tier"], Json("standard"));
    ASSERT_TRUE(f.call("cancel_ai_download").ok);
    auto answer = running.get();
    // A cancelled download answers with success; the ai:cancelled event is what tells it apart
    // from a finished one.
    ASSERT_TRUE(answer.ok) << answer.error();
    auto events = f.recorded();
    EXPECT_EQ(events.back().name, "ai:cancelled");
    EXPECT_EQ(events.back().payload, Json({{"tier", "standard"}}));
    auto status = f.call("get_ai_status").value;
    EXPECT_EQ(status["tiers"]["standard"]["incomplete"], true);
    EXPECT_EQ(status["downloading_tier"], Json(nullptr));
    const auto kept = qm::test::read_file(f.partial_path("standard")).size();
    // Both bounds matter to the second half: a 0-byte partial would send no Range header, and a
    // complete one would leave nothing to resume.
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, content.size());

    // The flag left set by the cancel is cleared by the next download.
    host.set_fault(Fault::None);
    // Without this, the first progress event found below would be the one from the cancelled
    // download.
    f.clear_events();
    // The checksum is that of the whole model, so it must cover the kept bytes as well as the
    // newly fetched ones.
    answer = f.call("download_ai_model", {{"url", host.url()}, {"tier", "standard"}, {"sha256", sha256_hex(content)}});
    ASSERT_TRUE(answer.ok) << answer.error();
    EXPECT_EQ(host.ranges().back(), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(progress_of(f.recorded()).front()["downloaded"], kept);
    EXPECT_EQ(qm::test::read_file(f.model_path("standard")), content);
}

TEST(AiDownload, CancelEndsATransferThatDeliversNothing) {
    // The read time-out is far off, so only the cancel can end these downloads
    // within the wait below; after a redirect as well as on the first address.
    qm::ai::DownloadOptions patient;
    patient.connect_timeout = std::chrono::seconds(2);
    patient.read_timeout = std::chrono::seconds(120);
    for (const char* path : {"/model.gguf", "/moved"}) {
        SCOPED_TRACE(path);
        qm::test::ModelHost host(model_bytes(8 * 1024));
        host.set_fault(Fault::Stalled);
        AiFixture f(patient);
        auto running = f.start("download_ai_model", {{"url", host.url(path)}, {"tier", "lite"}});
        ASSERT_TRUE(f.wait_for("ai:progress"));
        // The host's first 1 KiB is written; then the connection goes quiet.
        for (int i = 0; i < 500 && qm::test::read_file(f.partial_path("lite")).size() < 1024; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The loop above gives up after 500 pauses of 10 ms, about 5 seconds, so a host that sends
        // too little fails here instead of hanging the test.
        ASSERT_EQ(qm::test::read_file(f.partial_path("lite")).size(), 1024u);
        ASSERT_TRUE(f.call("cancel_ai_download").ok);
        // Waits with a limit before taking the answer, as a plain get() would sit out the full
        // read time-out if the cancel had no effect.
        ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        auto answer = running.get();
        ASSERT_TRUE(answer.ok) << answer.error();
        auto events = f.recorded();
        EXPECT_EQ(events.back().name, "ai:cancelled");
        EXPECT_EQ(events.back().payload, Json({{"tier", "lite"}}));
        EXPECT_EQ(qm::test::read_file(f.partial_path("lite")).size(), 1024u);
        EXPECT_FALSE(std::filesystem::exists(f.model_path("lite")));
        auto status = f.call("get_ai_status").value;
        EXPECT_EQ(status["downloading_tier"], Json(nullptr));
        EXPECT_EQ(status["tiers"]["lite"]["incomplete"], true);
    }
}

// The one failure here that does not keep the partial: all bytes have arrived but they are wrong,
// so resuming could never mend the file.
TEST(AiDownload, AChecksumMismatchRemovesThePartial) {
    qm::test::ModelHost host(model_bytes(4096));
    AiFixture f(quick());
    auto answer = f.call("download_ai_model",
                         {{"url", host.url()}, {"tier", "lite"}, {"sha256", std::string(64, '0')}});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), "The downloaded model does not match its checksum; it was removed.");
    EXPECT_FALSE(std::filesystem::exists(f.partial_path("lite")));
    EXPECT_FALSE(std::filesystem::exists(f.model_path("lite")));
}

TEST(AiDownload, StatusTexts) {
    EXPECT_EQ(qm::ai::http_status_text(404), "HTTP 404 Not Found");
    EXPECT_EQ(qm::ai::http_status_text(416), "HTTP 416 Range Not Satisfiable");
    // 299 has no standard reason phrase, so a placeholder takes its place and the text keeps its
    // shape.
    EXPECT_EQ(qm::ai::http_status_text(299), "HTTP 299 <unknown status code>");
}

}  // namespace
