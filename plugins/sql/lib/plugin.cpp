#include "sql/lib/plugin.h"

#include "host/call_budget.h"
#include "lib/app.h"
#include "sql/lib/arguments.h"
#include "sql/wrapper/limits.h"

#include <array>
#include <utility>

namespace qm::sql {

// The transports refuse a call larger than the largest value taken here, and
// no smaller one.
static_assert(host::kMaxCallBytes > static_cast<std::size_t>(kMaxValueBytes) &&
              host::kMaxCallBytes - static_cast<std::size_t>(kMaxValueBytes) <= (std::size_t{1} << 20));

namespace {

constexpr std::array<std::pair<std::string_view, Command>, 10> kCommands{{
    {"load", Command::Load},
    {"close", Command::Close},
    {"execute", Command::Execute},
    {"select", Command::Select},
    {"tx_begin", Command::TxBegin},
    {"tx_select", Command::TxSelect},
    {"tx_execute", Command::TxExecute},
    {"tx_commit", Command::TxCommit},
    {"tx_rollback", Command::TxRollback},
    {"tx_reap_all", Command::TxReapAll},
}};

}  // namespace

std::optional<Command> find_command(std::string_view name) {
    for (const auto& [n, c] : kCommands)
        if (n == name) return c;
    return std::nullopt;
}

// An optional flag: true only when given as JSON true.
bool read_flag(const host::Payload& payload, std::string_view key) {
    if (payload.is_bytes || !payload.json.is_object()) return false;
    const auto it = payload.json.find(key);
    return it != payload.json.end() && it->is_boolean() && it->get<bool>();
}

Json run_command(SqlBridge& bridge, Command command, std::string_view name, const host::Call& call) {
    const host::Payload& p = call.payload;
    switch (command) {
        case Command::Load: {
            const std::string& db = read_text(p, name, "db");
            const auto key = read_optional_text(p, name, "key", /*secret=*/true);
            return bridge.load(db, key);
        }
        case Command::Close: return bridge.close(read_optional_text(p, name, "db"));
        case Command::Execute: {
            const std::string& db = read_text(p, name, "db");
            const std::string& query = read_text(p, name, "query");
            return bridge.execute(db, query, read_values(p, name, "values"));
        }
        case Command::Select: {
            const std::string& db = read_text(p, name, "db");
            const std::string& query = read_text(p, name, "query");
            return bridge.select(db, query, read_values(p, name, "values"), read_flag(p, "readOnly"));
        }
        case Command::TxBegin: {
            const std::string& db = read_text(p, name, "db");
            // A first read sent with the BEGIN saves the transaction a round trip.
            const auto query = read_optional_text(p, name, "query");
            if (!query) return bridge.tx_begin(db, call.window);
            Json begun = bridge.tx_begin_select(db, call.window, *query, read_values(p, name, "values"));
            if (read_flag(p, "commit")) bridge.tx_commit(begun.at("txId").get<std::uint64_t>());
            return begun;
        }
        // A text may not end its transaction (the guard refuses a COMMIT or END
        // in it). Instead `commit: true` has the bridge commit it once the text
        // has run, in the same call: the page's last batch saves a round trip,
        // and the bridge always knows whether its transaction is open.
        case Command::TxSelect: {
            const std::uint64_t tx = read_u64(p, name, "txId");
            const std::string& query = read_text(p, name, "query");
            Json rows = bridge.tx_select(tx, query, read_values(p, name, "values"));
            if (read_flag(p, "commit")) bridge.tx_commit(tx);
            return rows;
        }
        case Command::TxExecute: {
            const std::uint64_t tx = read_u64(p, name, "txId");
            const std::string& query = read_text(p, name, "query");
            Json done = bridge.tx_execute(tx, query, read_values(p, name, "values"));
            if (read_flag(p, "commit")) bridge.tx_commit(tx);
            return done;
        }
        case Command::TxCommit: return bridge.tx_commit(read_u64(p, name, "txId"));
        case Command::TxRollback: return bridge.tx_rollback(read_u64(p, name, "txId"));
        case Command::TxReapAll: return bridge.tx_reap_all(call.window);
    }
    throw SqlPluginError(ErrorKind::Sql, "unknown command");
}

SqlPlugin::SqlPlugin(App& app, const Json& config)
    : bridge_(std::make_shared<SqlBridge>(default_environment(), config)) {
    app.states.manage<DbInstances>(bridge_->db_instances());
    app.states.manage<Transactions>(bridge_->transactions());
    app.states.manage<PendingMigrations>(bridge_->pending_migrations());
    app.states.manage<SqlBridge>(bridge_);
}

SqlPlugin::SqlPlugin(std::shared_ptr<SqlBridge> bridge) : bridge_(std::move(bridge)) {}

SqlPlugin::~SqlPlugin() { on_exit(); }

void SqlPlugin::handle(std::string_view command, host::Call call) {
    const auto found = find_command(command);
    if (!found) {
        call.responder->reject("Command " + call.name + " not found");
        return;
    }
    auto shared = std::make_shared<host::Call>(std::move(call));
    const bool taken = !exiting_.load() && tasks_.post([this, shared, c = *found, name = std::string(command)] {
        auto& responder = *shared->responder;
        if (exiting_.load()) {
            responder.reject("the database bridge is shutting down");
            return;
        }
        try {
            responder.resolve(run_command(*bridge_, c, name, *shared));
        } catch (const std::exception& e) {
            responder.reject(e.what());
        } catch (...) {
            responder.reject("the command stopped abnormally");
        }
    });
    if (!taken) shared->responder->reject("the database bridge is shutting down");
}

void SqlPlugin::on_exit() {
    if (exiting_.exchange(true)) return;
    // Every transaction rolled back and every pool closed, however long it
    // takes; then the bodies still running finish (they find nothing open).
    bridge_->close_all_databases();
    tasks_.stop();
    bridge_->close_all_databases();
}

}  // namespace qm::sql
