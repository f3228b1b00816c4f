// Preparing the snapshot upload of a 200 MB shop database (the command, until
// its answer with the base64 bytes is in hand), printed beside `gzip -6` of
// the same database file measured in the same run, with the peak memory of
// each. Every run is a child process of its own, so that its peak resident
// size is its own and not the setup's.
#include "db_crypto/custody.h"
#include "db_crypto/database.h"
#include "lib/commands.h"
#include "platform/credentials.h"

#include "ratio_reporter.h"
#include "sales_database.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace dc = qm::db_crypto;

// The parentheses choose the count-and-character constructor, giving 64 letters b, which also read
// as 64 hexadecimal digits; braces would make a string of two characters.
const std::string kKey(64, 'b');
constexpr std::int64_t kTargetBytes = 200LL << 20;

struct Shop {
    fs::path root, plain_dir, encrypted_dir;
    fs::path plain() const { return plain_dir / "quillmer.db"; }
};

// The sales database: one data folder with it in plaintext, one with it
// encrypted under its key.
const Shop& shop() {
    // Built on the first call and shared afterwards. main makes that call before any fork, so the
    // children inherit the finished paths, and the process id in the folder name stays the
    // parent's.
    static const Shop s = [] {
        Shop out;
        out.root = fs::temp_directory_path() / ("qm-snapshot-bench-" + std::to_string(getpid()));
        out.plain_dir = out.root / "plain";
        out.encrypted_dir = out.root / "encrypted";
        fs::create_directories(out.plain_dir);
        fs::create_directories(out.encrypted_dir);
        auto db = dc::open_plain_database(out.plain());
        qm::bench::fill_sales(db->get(), out.plain(), kTargetBytes);
        // In DELETE mode no -wal file stands beside the database, so gzip, which reads just
        // quillmer.db, gets all the rows.
        qm::bench::run_setup_sql(db->get(), "PRAGMA journal_mode=DELETE;");
        qm::bench::export_encrypted(db->get(), out.encrypted_dir / "quillmer.db", kKey);
        std::printf("database: %.1f MB\n", static_cast<double>(fs::file_size(out.plain())) / (1 << 20));
        return out;
    }();
    return s;
}

struct ChildRun {
    bool ok = false;
    double peak_mb = 0;
};

// Runs `fn` in a child process and reads its peak resident size.
ChildRun in_child(const std::function<bool()>& fn) {
    // Empties the stdio buffers so that the child starts without a copy of pending output it could
    // write a second time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and static destructors inherited from the parent. The result
    // comes back as the exit code: 0 for true, 1 for false.
    if (pid == 0) ::_exit(fn() ? 0 : 1);
    int status = 0;
    struct rusage ru {};
    // wait4 gives the usage of this one child; getrusage with RUSAGE_CHILDREN would give the
    // largest peak among all children waited for so far.
    if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid) return {};
    // A child ended by a signal fails WIFEXITED and counts as not ok. Linux gives ru_maxrss in
    // kilobytes, so 204,800 becomes 200 MB.
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, static_cast<double>(ru.ru_maxrss) / 1024.0};
}

void report(benchmark::State& state, double peak_mb, double out_mb) {
    state.counters["peak_MB"] = peak_mb;
    state.counters["package_MB"] = out_mb;
}

void BM_Gzip6Command(benchmark::State& state) {
    const fs::path out = shop().root / "gzip.out";
    double peak = 0;
    for (auto _ : state) {
        auto r = in_child([&] {
            // gzip -c writes to standard output, so descriptor 1 is pointed at the file first.
            // O_TRUNC drops the previous run's bytes, so the size read after the loop is that of
            // the last run.
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::dup2(fd, 1) < 0) return false;
            ::execlp("gzip", "gzip", "-6", "-c", shop().plain().c_str(), static_cast<char*>(nullptr));
            // Reached only when execlp fails; otherwise gzip has replaced the child and in_child
            // sees gzip's own exit status.
            return false;
        });
        if (!r.ok) state.SkipWithError("gzip failed");
        peak = std::max(peak, r.peak_mb);
    }
    report(state, peak, static_cast<double>(fs::file_size(out)) / (1 << 20));
}

// The command through the dispatcher on a runtime, as the page calls it.
void upload(benchmark::State& state, const fs::path& data_dir, bool encrypted) {
    // The child hands back just an exit code, so the package size travels to the parent through
    // this file.
    const fs::path size_file = shop().root / "package.size";
    double peak = 0;
    for (auto _ : state) {
        auto r = in_child([&] {
            // Declared before app and the dispatcher so that it is destroyed after them; app holds
            // a pointer to it.
            qm::Runtime runtime{2, 2};
            qm::App app;
            app.runtime = &runtime;
            app.data_dir = data_dir;
            qm::Dispatcher dispatcher{app};
            qm::register_custody_commands(dispatcher, app, qm::platform::make_file_credential_store(data_dir));
            if (encrypted && !dc::custody(app).keys.store_db_key("own", kKey, false)) return false;
            // The responder fills this promise by reference, and get() below blocks until it has,
            // so the answer may come from another thread.
            std::promise<std::pair<bool, qm::host::Json>> answered;
            auto answer = answered.get_future();
            qm::host::Call c;
            c.name = "prepare_snapshot_upload";
            c.payload = qm::host::Payload::from_json(qm::host::Json::object());
            c.responder = std::make_shared<qm::host::Responder>(
                [&answered](bool ok, qm::host::Json v) { answered.set_value({ok, std::move(v)}); });
            dispatcher.handle(c);
            auto [ok, value] = answer.get();
            if (!ok) {
                std::fprintf(stderr, "prepare_snapshot_upload: %s\n", value.dump().c_str());
                return false;
            }
            FILE* f = std::fopen(size_file.c_str(), "w");
            if (f) {
                std::fprintf(f, "%llu\n", static_cast<unsigned long long>(value["size"].get<std::uint64_t>()));
                std::fclose(f);
            }
            // An empty package fails the run even when the command answered ok.
            return !value["data_b64"].get_ref<const std::string&>().empty();
        });
        if (!r.ok) state.SkipWithError("prepare_snapshot_upload failed");
        peak = std::max(peak, r.peak_mb);
    }
    // Stays 0 when the file is absent or does not start with a number.
    unsigned long long size = 0;
    if (FILE* f = std::fopen(size_file.c_str(), "r")) {
        if (std::fscanf(f, "%llu", &size) != 1) size = 0;
        std::fclose(f);
    }
    report(state, peak, static_cast<double>(size) / (1 << 20));
}

void BM_PrepareSnapshotUpload(benchmark::State& state) { upload(state, shop().plain_dir, false); }
void BM_PrepareSnapshotUploadOfEncryptedDb(benchmark::State& state) { upload(state, shop().encrypted_dir, true); }

// Wall-clock time is needed because the work happens in a child, whose CPU time is not counted as
// the parent's. Iterations and UseRealTime also add "/iterations:2/real_time" to the name, which
// main has to spell out.
BENCHMARK(BM_Gzip6Command)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PrepareSnapshotUpload)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PrepareSnapshotUploadOfEncryptedDb)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    (void)shop();  // built once, before anything is timed
    qm::bench::RatioReporter reporter({
        {"snapshot upload vs gzip -6", "BM_PrepareSnapshotUpload/iterations:2/real_time",
         "BM_Gzip6Command/iterations:2/real_time"},
        {"snapshot upload of the encrypted database vs gzip -6",
         "BM_PrepareSnapshotUploadOfEncryptedDb/iterations:2/real_time", "BM_Gzip6Command/iterations:2/real_time"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    // With an error code passed in, a failed clean-up does not throw.
    fs::remove_all(shop().root, ec);
    return 0;
}
