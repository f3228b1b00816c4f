// Replays captured read statements directly on an SQLCipher file: the
// baseline a front-end benchmark compares its bridge figure against.
//
//   quillmer_sql_replay FILE KEY_HEX STATEMENTS_JSON RUNS
//
// STATEMENTS_JSON holds [{"sql": "...", "values": [...]}, ...] in the order
// the front end issued them. A text may hold several statements (reads the
// front end joined into one call); each takes its bound values in order.
// Every statement is prepared once before timing; one run binds, steps
// every row, reads every column and resets, statement after statement, as
// the bridge does for the same texts. The file is opened read-only with
// the same raw-key pragma and cache settings as the bridge's connections.
//
// Prints one JSON line: {"median_ms": M, "runs": N, "statements": S, "rows": R}.
// Exits 1 with a message on standard error when the file, the key or a
// statement fails.
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

struct Prepared {
    sqlite3_stmt* stmt;
    std::vector<json> values;
};

void check(int rc, sqlite3* db, const std::string& what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

void bind(sqlite3_stmt* stmt, int index, const json& v) {
    if (v.is_null())
        sqlite3_bind_null(stmt, index);
    else if (v.is_boolean())
        sqlite3_bind_int(stmt, index, v.get<bool>() ? 1 : 0);
    else if (v.is_number_integer())
        sqlite3_bind_int64(stmt, index, v.get<sqlite3_int64>());
    else if (v.is_number())
        sqlite3_bind_double(stmt, index, v.get<double>());
    else if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    } else {
        const std::string s = v.dump();
        sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
}

// Splits one text into its statements, handing each its share of the values.
void prepare_text(sqlite3* db, const std::string& text, const json& values, std::vector<Prepared>& out) {
    const char* tail = text.c_str();
    std::size_t next_value = 0;
    while (tail && *tail) {
        sqlite3_stmt* stmt = nullptr;
        const char* rest = nullptr;
        check(sqlite3_prepare_v3(db, tail, -1, SQLITE_PREPARE_PERSISTENT, &stmt, &rest), db, "prepare");
        tail = rest;
        if (!stmt) continue;  // only blanks or a lone ";" were left
        Prepared p{stmt, {}};
        const int count = sqlite3_bind_parameter_count(stmt);
        for (int i = 0; i < count; ++i) {
            if (next_value >= values.size()) throw std::runtime_error("fewer values than placeholders in: " + text);
            p.values.push_back(values[next_value++]);
        }
        out.push_back(std::move(p));
    }
    if (next_value != values.size()) throw std::runtime_error("more values than placeholders in: " + text);
}

long long run_once(sqlite3* db, const std::vector<Prepared>& statements) {
    long long rows = 0;
    for (const auto& p : statements) {
        for (std::size_t i = 0; i < p.values.size(); ++i) bind(p.stmt, static_cast<int>(i + 1), p.values[i]);
        const int columns = sqlite3_column_count(p.stmt);
        int rc;
        while ((rc = sqlite3_step(p.stmt)) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                // Read each value as the bridge does: numbers as numbers, the rest as text.
                switch (sqlite3_column_type(p.stmt, c)) {
                    case SQLITE_INTEGER: (void)sqlite3_column_int64(p.stmt, c); break;
                    case SQLITE_FLOAT: (void)sqlite3_column_double(p.stmt, c); break;
                    case SQLITE_NULL: break;
                    default: (void)sqlite3_column_text(p.stmt, c); break;
                }
            }
        }
        check(rc, db, "step");
        sqlite3_reset(p.stmt);
        sqlite3_clear_bindings(p.stmt);
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FILE KEY_HEX STATEMENTS_JSON RUNS\n", argv[0]);
        return 2;
    }
    sqlite3* db = nullptr;
    std::vector<Prepared> statements;
    try {
        const std::string key = argv[2];
        if (key.size() != 64 || key.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            throw std::runtime_error("the key must be 64 hexadecimal characters");
        const int runs = std::max(1, std::stoi(argv[4]));
        std::ifstream in(argv[3]);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[3]);
        const json captured = json::parse(in);

        check(sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
        const std::string pragmas = "PRAGMA key = \"x'" + key + "'\"; PRAGMA cache_size = -64000; PRAGMA temp_store = MEMORY;";
        check(sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr), db, "key");
        check(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), db, "key check");

        for (const auto& entry : captured) prepare_text(db, entry.at("sql").get<std::string>(), entry.at("values"), statements);

        long long rows = run_once(db, statements);  // warms the page cache, as the bridge's first run did
        std::vector<double> times;
        times.reserve(static_cast<std::size_t>(runs));
        for (int r = 0; r < runs; ++r) {
            const auto start = std::chrono::steady_clock::now();
            rows = run_once(db, statements);
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        const double median = times.size() % 2 ? times[times.size() / 2]
                                               : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
        std::printf("%s\n", json{{"median_ms", median}, {"runs", runs}, {"statements", statements.size()}, {"rows", rows}}
                                .dump()
                                .c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillmer_sql_replay: %s\n", e.what());
        for (auto& p : statements) sqlite3_finalize(p.stmt);
        if (db) sqlite3_close(db);
        return 1;
    }
    for (auto& p : statements) sqlite3_finalize(p.stmt);
    sqlite3_close(db);
    return 0;
}
