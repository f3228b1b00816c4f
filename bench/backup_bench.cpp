// Backing up a 200 MB shop database, printed beside `gzip -c` of the same
// file measured in the same run.
#include "db_crypto/backup_job.h"
#include "db_crypto/database.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace dc = qm::db_crypto;

const std::string kKey(64, 'b');
constexpr std::int64_t kTargetBytes = 200LL << 20;

struct Shop {
    fs::path dir, plain, encrypted;
};

void run(sqlite3* db, const std::string& sql) {
    auto r = dc::exec_batch(db, sql);
    if (!r) {
        std::fprintf(stderr, "bench setup failed: %s\n", r.error().c_str());
        std::exit(1);
    }
}

// Sales-like rows: numbers, short texts, codes and a little random data,
// so that the file compresses about as a real shop's does.
const Shop& shop() {
    static const Shop s = [] {
        Shop out;
        out.dir = fs::temp_directory_path() / ("qm-backup-bench-" + std::to_string(getpid()));
        fs::create_directories(out.dir);
        out.plain = out.dir / "plain.db";
        out.encrypted = out.dir / "quillmer.db";
        auto db = dc::open_plain_database(out.plain);
        run(db->get(), "PRAGMA journal_mode=WAL; CREATE TABLE sales(id INTEGER PRIMARY KEY, invoice TEXT, customer TEXT,"
                       " item TEXT, qty INTEGER, price_cents INTEGER, created_at TEXT, note TEXT);"
                       "CREATE INDEX sales_invoice ON sales(invoice); CREATE INDEX sales_customer ON sales(customer);");
        while (fs::file_size(out.plain) + (fs::exists(out.dir / "plain.db-wal") ? fs::file_size(out.dir / "plain.db-wal") : 0) <
               static_cast<std::uintmax_t>(kTargetBytes)) {
            run(db->get(),
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
                " INSERT INTO sales(invoice, customer, item, qty, price_cents, created_at, note)"
                " SELECT printf('INV-%08d', abs(random()) % 10000000), printf('Customer %d of Lahore', abs(random()) % 5000),"
                " printf('Item %d, pack of %d', abs(random()) % 20000, 1 + abs(random()) % 12), 1 + abs(random()) % 9,"
                " abs(random()) % 500000, printf('2025-%02d-%02dT%02d:%02d:00', 1 + abs(random()) % 12, 1 + abs(random()) % 28,"
                " abs(random()) % 24, abs(random()) % 60), hex(randomblob(8)) FROM n;");
            run(db->get(), "PRAGMA wal_checkpoint(TRUNCATE);");
        }
        run(db->get(), "PRAGMA wal_checkpoint(TRUNCATE);");
        run(db->get(), "ATTACH DATABASE " + dc::quote_literal(out.encrypted.string()) + " AS enc KEY \"x'" + kKey +
                           "'\"; SELECT sqlcipher_export('enc'); DETACH DATABASE enc;");
        std::printf("database: %.1f MB\n", static_cast<double>(fs::file_size(out.plain)) / (1 << 20));
        return out;
    }();
    return s;
}

void gzip_command(benchmark::State& state, const std::string& options) {
    const std::string cmd = "gzip " + options + " " + shop().plain.string() + " > " + (shop().dir / "gzip.out").string();
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("gzip failed");
    state.counters["backup_MB"] = static_cast<double>(fs::file_size(shop().dir / "gzip.out")) / (1 << 20);
}
void BM_GzipCommand(benchmark::State& state) { gzip_command(state, "-c"); }
// The level the backups use, for a comparison of like with like.
void BM_GzipFastCommand(benchmark::State& state) { gzip_command(state, "-1 -c"); }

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
    std::error_code ec;
    fs::remove_all(shop().dir, ec);
    return 0;
}
