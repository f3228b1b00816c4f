// A power cut under the bridge's own connections: every sale whose commit
// was answered is found whole once the file is opened again.
//
// The cut is played by a file layer over the engine's own (registered as the
// default for the test, so the bridge's connections take it unchanged): it
// keeps, for every file, what the disk held at its last sync. At the cut it
// stops passing anything on, the connections are closed (their writes now go
// nowhere, as a dead machine's would), and every file is put back to what its
// last sync made sure of: a write never synced is lost, whatever the engine
// meant to do with it.
#include "sql_fixture.h"

#include "sql/wrapper/connect.h"
#include "sql/wrapper/connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

namespace qm::sql {
namespace {

namespace fs = std::filesystem;

// What each file held at its last sync; nullopt when it was never made sure of.
struct Disk {
    std::mutex mutex;
    std::map<std::string, std::optional<std::string>> synced;
    bool cut = false;
};
Disk g_disk;
sqlite3_vfs* g_real = nullptr;

struct CutFile {
    sqlite3_file base;
    sqlite3_file* real;
    std::string* name;  // null for the engine's nameless temporary files
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<CutFile*>(f)->real; }

bool is_cut() {
    std::lock_guard lock(g_disk.mutex);
    return g_disk.cut;
}

std::optional<std::string> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int cut_close(sqlite3_file* f) {
    auto* file = reinterpret_cast<CutFile*>(f);
    const int rc = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
    delete file->name;
    return rc;
}
int cut_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
    return real_of(f)->pMethods->xRead(real_of(f), buf, n, at);
}
int cut_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
    if (is_cut()) return SQLITE_OK;
    return real_of(f)->pMethods->xWrite(real_of(f), buf, n, at);
}
int cut_truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (is_cut()) return SQLITE_OK;
    return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int cut_sync(sqlite3_file* f, int flags) {
    auto* file = reinterpret_cast<CutFile*>(f);
    std::lock_guard lock(g_disk.mutex);
    if (g_disk.cut) return SQLITE_OK;
    const int rc = file->real->pMethods->xSync(file->real, flags);
    if (rc == SQLITE_OK && file->name) g_disk.synced[*file->name] = read_whole(*file->name);
    return rc;
}
int cut_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int cut_lock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); }
int cut_unlock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); }
int cut_check_lock(sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); }
int cut_control(sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); }
int cut_sector(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int cut_traits(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
// The shared-memory index is rebuilt from the log when the file is next
// opened alone, so it needs no keeping.
int cut_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
}
int cut_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void cut_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int cut_shm_unmap(sqlite3_file* f, int drop) { return real_of(f)->pMethods->xShmUnmap(real_of(f), drop); }
// No memory-mapped reads: every page goes through xRead.
int cut_fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
}
int cut_unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

const sqlite3_io_methods kCutMethods = {
    3,
    cut_close, cut_read, cut_write, cut_truncate, cut_sync, cut_size,
    cut_lock, cut_unlock, cut_check_lock, cut_control, cut_sector, cut_traits,
    cut_shm_map, cut_shm_lock, cut_shm_barrier, cut_shm_unmap,
    cut_fetch, cut_unfetch,
};

int cut_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    auto* file = reinterpret_cast<CutFile*>(f);
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->name = nullptr;
    const int rc = g_real->xOpen(g_real, name, file->real, flags, out_flags);
    if (rc != SQLITE_OK) return rc;
    if (name) {
        file->name = new std::string(name);
        std::lock_guard lock(g_disk.mutex);
        // A file that was there before the test's connections is on the disk.
        if (!g_disk.synced.count(*file->name)) {
            sqlite3_int64 size = 0;
            file->real->pMethods->xFileSize(file->real, &size);
            g_disk.synced[*file->name] = size > 0 ? read_whole(*file->name) : std::nullopt;
        }
    }
    file->base.pMethods = &kCutMethods;
    return SQLITE_OK;
}
int cut_delete(sqlite3_vfs*, const char* name, int sync_dir) {
    std::lock_guard lock(g_disk.mutex);
    if (g_disk.cut) return SQLITE_OK;
    const int rc = g_real->xDelete(g_real, name, sync_dir);
    // Taken as made sure of at once: the engine deletes a log only once what
    // it held is in the database file, synced.
    if (rc == SQLITE_OK) g_disk.synced[name] = std::nullopt;
    return rc;
}
int cut_access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_real->xAccess(g_real, name, flags, out); }
int cut_full_path(sqlite3_vfs*, const char* name, int n, char* out) { return g_real->xFullPathname(g_real, name, n, out); }
void* cut_dl_open(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void cut_dl_error(sqlite3_vfs*, int n, char* out) { g_real->xDlError(g_real, n, out); }
void (*cut_dl_sym(sqlite3_vfs*, void* h, const char* sym))(void) { return g_real->xDlSym(g_real, h, sym); }
void cut_dl_close(sqlite3_vfs*, void* h) { g_real->xDlClose(g_real, h); }
int cut_random(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int cut_sleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int cut_time(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int cut_last_error(sqlite3_vfs*, int n, char* out) { return g_real->xGetLastError(g_real, n, out); }
int cut_time64(sqlite3_vfs*, sqlite3_int64* out) { return g_real->xCurrentTimeInt64(g_real, out); }

sqlite3_vfs g_cut_vfs;

// Puts every file back to what its last sync made sure of.
void restore_synced_files() {
    std::lock_guard lock(g_disk.mutex);
    for (const auto& [name, content] : g_disk.synced) {
        if (!content) {
            ::unlink(name.c_str());
            continue;
        }
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(content->data(), static_cast<std::streamsize>(content->size()));
    }
}

const std::string kKey(64, 'c');
constexpr int kLines = 20;

void exec(Connection& conn, const std::string& sql) {
    conn.call([&](Db& db) {
        char* err = nullptr;
        const int rc = sqlite3_exec(db.handle, sql.c_str(), nullptr, nullptr, &err);
        ASSERT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in " << sql;
        sqlite3_free(err);
    });
}

// One sale: its header and lines, and the stock it takes, in one transaction.
std::string sale_sql(int n) {
    std::string sql = "BEGIN IMMEDIATE; INSERT INTO orders (id, total) VALUES (" + std::to_string(n) + ", " +
                      std::to_string(kLines * 1170) + ");";
    for (int i = 0; i < kLines; ++i)
        sql += "INSERT INTO order_items (order_id, variant, qty, price, note) VALUES (" + std::to_string(n) + ", " +
               std::to_string(i) + ", 1, 1170, hex(randomblob(300)));"
               "UPDATE stock SET qty = qty - 1 WHERE variant = " + std::to_string(i) + ";";
    return sql + "COMMIT;";
}

struct Found {
    int whole = 0;    // acknowledged sales found with every line
    int missing = 0;  // acknowledged sales not found, or not whole
    std::string check;
};

// Reopened with the engine's own file layer, as the next start would.
Found look_after_restart(const fs::path& file, int acknowledged) {
    Found found;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, "unix"), SQLITE_OK);
    const std::string key = "PRAGMA key = \"x'" + kKey + "'\";";
    sqlite3_exec(db, key.c_str(), nullptr, nullptr, nullptr);
    auto one = [&](const std::string& sql) -> std::string {
        sqlite3_stmt* stmt = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            out = text ? text : "null";
        } else
            out = std::string("error: ") + sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        return out;
    };
    found.check = one("PRAGMA integrity_check");
    for (int n = 1; n <= acknowledged; ++n) {
        const std::string lines = one("SELECT count(*) FROM order_items WHERE order_id = " + std::to_string(n) +
                                      " AND EXISTS (SELECT 1 FROM orders WHERE id = " + std::to_string(n) + ")");
        (lines == std::to_string(kLines) ? found.whole : found.missing) += 1;
    }
    // The stock taken matches the sales kept, line for line.
    EXPECT_EQ(one("SELECT count(*) FROM order_items"), one("SELECT -sum(qty) FROM stock"));
    sqlite3_close_v2(db);
    return found;
}

struct PowerCutTest : ::testing::Test {
    fs::path dir = testing::fresh_folder("power-cut");

    void SetUp() override {
        fs::create_directories(dir);
        g_real = sqlite3_vfs_find("unix");
        ASSERT_NE(g_real, nullptr);
        g_cut_vfs = sqlite3_vfs{};
        g_cut_vfs.iVersion = 2;
        g_cut_vfs.szOsFile = static_cast<int>(sizeof(CutFile)) + g_real->szOsFile;
        g_cut_vfs.mxPathname = g_real->mxPathname;
        g_cut_vfs.zName = "power-cut";
        g_cut_vfs.xOpen = cut_open;
        g_cut_vfs.xDelete = cut_delete;
        g_cut_vfs.xAccess = cut_access;
        g_cut_vfs.xFullPathname = cut_full_path;
        g_cut_vfs.xDlOpen = cut_dl_open;
        g_cut_vfs.xDlError = cut_dl_error;
        g_cut_vfs.xDlSym = cut_dl_sym;
        g_cut_vfs.xDlClose = cut_dl_close;
        g_cut_vfs.xRandomness = cut_random;
        g_cut_vfs.xSleep = cut_sleep;
        g_cut_vfs.xCurrentTime = cut_time;
        g_cut_vfs.xGetLastError = cut_last_error;
        g_cut_vfs.xCurrentTimeInt64 = cut_time64;
        {
            std::lock_guard lock(g_disk.mutex);
            g_disk.synced.clear();
            g_disk.cut = false;
        }
        // The default: the bridge's connections open through it unchanged.
        ASSERT_EQ(sqlite3_vfs_register(&g_cut_vfs, 1), SQLITE_OK);
    }
    void TearDown() override {
        sqlite3_vfs_unregister(&g_cut_vfs);
        fs::remove_all(dir);
    }

    // The shop's own settings for its database, as the bridge opens it.
    ConnectSettings shop_settings() {
        ConnectEnvironment env;
        env.app_folder = [this] { return std::optional<fs::path>(dir); };
        return connect_settings("sqlite:quillmer.db", env, kKey);
    }

    // Makes the shop's tables (made sure of on disk), then rings up sales on
    // `connections` connections in turn until the power goes, and looks for
    // every sale whose commit was answered.
    Found ring_up_then_cut(const ConnectSettings& settings, int sales, int connections) {
        std::vector<std::unique_ptr<Connection>> conns;
        for (int i = 0; i < connections; ++i) conns.push_back(Connection::open(settings));
        exec(*conns[0], "PRAGMA journal_mode=WAL;"
                        "CREATE TABLE orders (id INTEGER PRIMARY KEY, total INTEGER NOT NULL);"
                        "CREATE TABLE order_items (order_id INTEGER NOT NULL, variant INTEGER NOT NULL,"
                        " qty INTEGER NOT NULL, price INTEGER NOT NULL, note TEXT);"
                        "CREATE TABLE stock (variant INTEGER PRIMARY KEY, qty INTEGER NOT NULL);"
                        "WITH RECURSIVE v(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM v WHERE i < 19)"
                        " INSERT INTO stock SELECT i, 0 FROM v;"
                        "PRAGMA wal_checkpoint(TRUNCATE);");
        int acknowledged = 0;
        for (int n = 1; n <= sales; ++n) {
            exec(*conns[static_cast<std::size_t>(n % connections)], sale_sql(n));
            if (::testing::Test::HasFatalFailure()) break;
            acknowledged = n;  // the receipt is printed
        }
        {
            std::lock_guard lock(g_disk.mutex);
            g_disk.cut = true;
        }
        conns.clear();  // whatever they write on the way out never reaches the disk
        restore_synced_files();
        return look_after_restart(dir / "quillmer.db", acknowledged);
    }
};

TEST_F(PowerCutTest, EverySaleWhoseCommitWasAnsweredSurvivesACut) {
    const ConnectSettings shop = shop_settings();
    const Found found = ring_up_then_cut(shop, 40, 3);
    EXPECT_EQ(found.check, "ok");
    EXPECT_EQ(found.whole, 40);
    EXPECT_EQ(found.missing, 0);
}

// The same run with the log synced only when it is copied into the file
// loses the sales: the cut above is one a connection can fail.
TEST_F(PowerCutTest, ALogSyncedOnlyAtItsCopyLosesAnsweredSales) {
    ConnectSettings normal = shop_settings();
    bool replaced = false;
    for (auto& [name, value] : normal.pragmas)
        if (name == "synchronous") {
            value = "NORMAL";
            replaced = true;
        }
    ASSERT_TRUE(replaced);
    const Found found = ring_up_then_cut(normal, 40, 3);
    EXPECT_EQ(found.check, "ok");
    EXPECT_EQ(found.whole + found.missing, 40);
    EXPECT_GT(found.missing, 0);
}

}  // namespace
}  // namespace qm::sql
