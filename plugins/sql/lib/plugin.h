#pragma once
// The SQL bridge as the host's plugin "sql": the ten "plugin:sql|…" commands,
// each run as a task of its own; the exit handler rolls back every open
// transaction and closes every pool.
#include "host/bridge.h"
#include "sql/lib/bridge.h"
#include "sql/lib/task_runner.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

namespace qm {
struct App;
}

namespace qm::sql {

enum class Command { Load, Close, Execute, Select, TxBegin, TxSelect, TxExecute, TxCommit, TxRollback, TxReapAll };

// Exact names, letter case included.
std::optional<Command> find_command(std::string_view name);

// Reads the call's arguments and runs the body; throws SqlPluginError.
Json run_command(SqlBridge& bridge, Command command, std::string_view name, const host::Call& call);

class SqlPlugin : public host::Plugin {
public:
    // Setup: builds the bridge for the application data folder and registers
    // its states with the application. `config` is the plugin's configuration
    // value (null in the shipped configuration).
    explicit SqlPlugin(App& app, const Json& config = nullptr);
    // For tests and benchmarks: a bridge made elsewhere.
    explicit SqlPlugin(std::shared_ptr<SqlBridge> bridge);
    ~SqlPlugin() override;

    std::string name() const override { return "sql"; }
    void handle(std::string_view command, host::Call call) override;
    void on_exit() override;

    SqlBridge& bridge() { return *bridge_; }

private:
    std::shared_ptr<SqlBridge> bridge_;
    TaskRunner tasks_;
    std::atomic<bool> exiting_{false};
};

}  // namespace qm::sql
