// Backing up a 200 MB shop database, printed beside `gzip -c` of the same
// file measured in the same run.
#include "db_crypto/backup_job.h"
#include "db_crypto/database.h"

#include "ratio_reporter.h"
#include "sales_database.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace dc = qm::db_crypto;

// The encrypted copy is written under this key and the backups are given the same one, so both
// uses must stay in step.
const std::string kKey(64, 'b');
// 200 shifted left by 20 is 209,715,200 bytes; the sizes printed below divide by 1 << 20, so this
// shows as 200 MB.
constexpr std::int64_t kTargetBytes = 200LL << 20;

struct Shop {
    // Both databases, the gzip output and the backup files lie under dir, so removing dir at the
    // end of main clears them all.
    fs::path dir, plain, encrypted;
};

// The sales database, in plaintext and encrypted under its key.
const Shop& shop() {
    // The static initialiser runs on the first call only; later calls return the same paths, so
    // all the benchmarks work on the same files.
    static const Shop s = [] {
        Shop out;
        // The process id keeps two runs on one machine out of each other's directory.
        out.dir = fs::temp_directory_path() / ("qm-backup-bench-" + std::to_string(getpid()));
        fs::create_directories(out.dir);
        out.plain = out.dir / "plain.db";
        out.encrypted = out.dir / "quillmer.db";
        auto db = dc::open_plain_database(out.plain);
        qm::bench::fill_sales(db->get(), out.plain, kTargetBytes);
        // Moves pages still in a write-ahead log into plain.db itself. gzip and the size printed
        // below look at that one file, so rows left in the log would be missing from both.
        qm::bench::run_setup_sql(db->get(), "PRAGMA wal_checkpoint(TRUNCATE);");
        qm::bench::export_encrypted(db->get(), out.encrypted, kKey);
        std::printf("database: %.1f MB\n", static_cast<double>(fs::file_size(out.plain)) / (1 << 20));
        return out;
    }();
    return s;
}

void gzip_command(benchmark::State& state, const std::string& options) {
    // The shell redirects into one fixed file, so each iteration overwrites the last output and
    // the timing includes writing it to disk.
    const std::string cmd = "gzip " + options + " " + shop().plain.string() + " > " + (shop().dir / "gzip.out").string();
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("gzip failed");
    // Read after the timed loop, so it is the size of the last iteration's output and adds nothing
    // to the measured time.
    state.counters["backup_MB"] = static_cast<double>(fs::file_size(shop().dir / "gzip.out")) / (1 << 20);
}
void BM_GzipCommand(benchmark::State& state) { gzip_command(state, "-c"); }
// The level the backups use, for a comparison of like with like.
void BM_GzipFastCommand(benchmark::State& state) { gzip_command(state, "-1 -c"); }

// Without a passphrase this measures a plain backup, with one an encrypted backup. The database
// key is passed in every case, for the plaintext source too.
void backup(benchmark::State& state, const fs::path& db, std::optional<std::string> pass) {
    const fs::path copy = shop().dir / "quillmer.backup_tmp.db", target = shop().dir / "backup.db.gz";
    for (auto _ : state) {
        auto r = dc::make_backup_file(pass, db, copy, target, kKey);
        if (!r) state.SkipWithError(r.error().c_str());
    }
    state.counters["backup_MB"] = static_cast<double>(fs::file_size(target)) / (1 << 20);
}

void BM_BackupPlain(benchmark::State& state) { backup(state, shop().plain, std::nullopt); }
void BM_BackupPlainOfEncryptedDb(benchmark::State& state) { backup(state, shop().encrypted, std::nullopt); }
void BM_BackupEncrypted(benchmark::State& state) { backup(state, shop().plain, std::string("bench passphrase 2025")); }

// gzip runs in a child process, whose work this process's own CPU time would not show, hence real
// time. Iterations(2) and UseRealTime also put "/iterations:2/real_time" into the run's name,
// which the reporter's table in main repeats: change one and the other must follow.
BENCHMARK(BM_GzipCommand)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_GzipFastCommand)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_BackupPlain)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_BackupPlainOfEncryptedDb)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_BackupEncrypted)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    (void)shop();  // built once, before anything is timed
    qm::bench::RatioReporter reporter({
        {"plain backup vs gzip -c", "BM_BackupPlain/iterations:2/real_time", "BM_GzipCommand/iterations:2/real_time", 1.5},
        {"plain backup of the encrypted database vs gzip -c", "BM_BackupPlainOfEncryptedDb/iterations:2/real_time",
         "BM_GzipCommand/iterations:2/real_time"},
        {"encrypted backup vs gzip -c", "BM_BackupEncrypted/iterations:2/real_time", "BM_GzipCommand/iterations:2/real_time"},
        {"plain backup vs gzip -1 -c", "BM_BackupPlain/iterations:2/real_time", "BM_GzipFastCommand/iterations:2/real_time"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // With an error code, remove_all reports a failure instead of throwing, so leftovers in the
    // temporary directory do not change the exit status.
    std::error_code ec;
    fs::remove_all(shop().dir, ec);
    return 0;
}
