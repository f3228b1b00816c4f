/*
 * Connects the application's commands for keys, tokens, workspaces and snapshot state to the
 * functions that do the work. register_custody_commands puts one shared CustodyState into the
 * application's states, and the bodies that need keys look it up through custody() when they run.
 * A body reads its JSON arguments, calls into the key custody or the workspace functions, and
 * turns the Result into an Outcome, mostly through answer(). Credentials are kept under account
 * names built from a base and an optional workspace, with the checked host added for remembered
 * PINs. Encryption and workspace deletion do their long work on the runtime's blocking runner.
 */
#include "db_crypto/custody.h"

#include "db_crypto/backup_key.h"
#include "lib/app.h"
#include "lib/commands.h"
#include "workspaces/snapshot_state.h"
#include "workspaces/workspaces.h"

#include <chrono>
#include <thread>

namespace qm::db_crypto {

CustodyState& custody(const App& app) { return app.states.get<CustodyState>(); }

Result<std::string> load_or_create_db_key(const App& app, std::string_view workspace) {
    return custody(app).keys.load_or_create_db_key(workspace);
}

}  // namespace qm::db_crypto

namespace qm {

namespace {

using db_crypto::CustodyState;

// An absent argument becomes nullopt instead of an empty text, so the callee can tell the two
// apart.
std::optional<std::string> opt_text(const Args& args, std::string_view key) {
    if (!args.has(key)) return std::nullopt;
    return args[key].get<std::string>();
}

// Turns a failed Result into an error with its text. A success that carries no value (Done)
// answers null, any other success its value; the branch is picked at compile time.
template <typename T>
Outcome answer(const db_crypto::Result<T>& r) {
    if (!r) return Outcome::error(r.error());
    if constexpr (std::is_same_v<T, db_crypto::Done>)
        return Outcome::of(nullptr);
    else
        return Outcome::of(*r);
}

Outcome read_token(CommandContext& ctx, const std::string& account) {
    auto r = db_crypto::custody(ctx.app).keys.keystore_read(account);
    if (!r) return Outcome::error(r.error());
    // Two layers: a failed Result means the store could not be read, an empty optional means it
    // holds no such entry. The second is no error and answers null. An entry with an empty text is
    // answered as that text here, unlike in the LAN commands below.
    if (!r->has_value()) return Outcome::of(nullptr);
    return Outcome::of(**r);
}

Outcome write_token(CommandContext& ctx, const std::string& account) {
    return answer(db_crypto::custody(ctx.app).keys.keystore_write(account, ctx.args["token"].get<std::string>()));
}

void token_commands(Dispatcher& d, const char* get, const char* set, const char* base, bool per_workspace) {
    // Copied into a string that both bodies capture by value, because they run long after this
    // call has returned.
    std::string account_base = base;
    d.set_body(get, [account_base, per_workspace](CommandContext& ctx) {
        // Without per_workspace the workspace argument is ignored, so all workspaces share one
        // entry. The setter follows the same rule; if the two differed, a stored token would not
        // be found again.
        auto ws = per_workspace ? opt_text(ctx.args, "workspace") : std::nullopt;
        return read_token(ctx, db_crypto::credential_account(account_base, ws));
    });
    d.set_body(set, [account_base, per_workspace](CommandContext& ctx) {
        auto ws = per_workspace ? opt_text(ctx.args, "workspace") : std::nullopt;
        return write_token(ctx, db_crypto::credential_account(account_base, ws));
    });
}

// A host name or IPv4 address with an optional port: nothing that could
// name another entry of the store.
bool is_plain_host(std::string_view host) {
    // Splits at the first colon; without one the whole text is the name. "shop.local:8443" gives
    // "shop.local" and "8443". "::1" gives an empty name and is refused, and "shop:1:2" fails
    // because its port part "1:2" holds a colon.
    const std::size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (name.empty() || name.size() > 253) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view port = host.substr(colon + 1);
    // A colon must be followed by one to five digits, so "shop:" is refused. Only the form is
    // checked here, not the port's value.
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    return true;
}

// The remembered PIN's account; none for a host that is not plain.
std::optional<std::string> known_pin_account(CommandContext& ctx) {
    const std::string host = ctx.args["host"].get<std::string>();
    if (!is_plain_host(host)) return std::nullopt;
    // The bar divides the account from the host. is_plain_host lets no bar through, so a host text
    // cannot add a further part to the entry's name.
    return db_crypto::credential_account(db_crypto::kLanServerPinAccount, opt_text(ctx.args, "workspace")) + "|" + host;
}

constexpr const char* kHostRefused = "the server host must be plain host:port text";

// The session token and the remembered PINs: an empty entry is a cleared one.
void lan_credential_commands(Dispatcher& d) {
    d.set_body("get_lan_session_token", [](CommandContext& ctx) {
        auto account = db_crypto::credential_account(db_crypto::kLanSessionTokenAccount, opt_text(ctx.args, "workspace"));
        auto r = db_crypto::custody(ctx.app).keys.keystore_read(account);
        if (!r) return Outcome::error(r.error());
        if (!r->has_value() || (*r)->empty()) return Outcome::of(nullptr);
        return Outcome::of(**r);
    });
    d.set_body("set_lan_session_token", [](CommandContext& ctx) {
        auto account = db_crypto::credential_account(db_crypto::kLanSessionTokenAccount, opt_text(ctx.args, "workspace"));
        // An empty token is written like any other; the getter above then answers null for it.
        return write_token(ctx, account);
    });
    d.set_body("get_known_server_pin", [](CommandContext& ctx) {
        auto account = known_pin_account(ctx);
        // Refused before the store is asked, so a malformed host neither reads nor writes an
        // entry.
        if (!account) return Outcome::error(kHostRefused);
        auto r = db_crypto::custody(ctx.app).keys.keystore_read(*account);
        if (!r) return Outcome::error(r.error());
        if (!r->has_value() || (*r)->empty()) return Outcome::of(nullptr);
        return Outcome::of(**r);
    });
    d.set_body("set_known_server_pin", [](CommandContext& ctx) {
        auto account = known_pin_account(ctx);
        if (!account) return Outcome::error(kHostRefused);
        return answer(db_crypto::custody(ctx.app).keys.keystore_write(*account, ctx.args["pin"].get<std::string>()));
    });
    d.set_body("clear_known_server_pin", [](CommandContext& ctx) {
        auto account = known_pin_account(ctx);
        if (!account) return Outcome::error(kHostRefused);
        return answer(db_crypto::custody(ctx.app).keys.keystore_write(*account, ""));
    });
}

}  // namespace

void register_custody_commands(Dispatcher& d, App& app, std::shared_ptr<platform::CredentialStore> credentials) {
    if (!credentials) credentials = platform::open_credential_store(app.data_dir);
    // The state has to be in place before a command runs, as the bodies fetch it from the
    // application each time and keep no reference of their own.
    app.states.manage<CustodyState>(std::make_shared<CustodyState>(app.data_dir, std::move(credentials)));

    d.set_body("get_or_create_db_key", [](CommandContext& ctx) {
        auto id = db_crypto::workspace_or_own(opt_text(ctx.args, "workspace"));
        return answer(db_crypto::custody(ctx.app).keys.load_or_create_db_key(id));
    });
    d.set_body("adopt_db_key", [](CommandContext& ctx) {
        auto id = db_crypto::workspace_or_own(opt_text(ctx.args, "workspace"));
        return answer(db_crypto::custody(ctx.app).keys.store_db_key(id, ctx.args["key"].get<std::string>(),
                                                                     ctx.args["force"].get<bool>()));
    });
    token_commands(d, "get_cloud_credential", "set_cloud_credential", db_crypto::kCloudTokenAccount, true);
    token_commands(d, "get_device_credential", "set_device_credential", db_crypto::kDeviceTokenAccount, true);
    // The organisation's token is the one pair registered without a workspace.
    token_commands(d, "get_org_credential", "set_org_credential", db_crypto::kOrgTokenAccount, false);
    lan_credential_commands(d);
    d.set_body("get_backup_key", [](CommandContext& ctx) {
        // Asking for the key can also make and store it, so this command may fail on a write as
        // well as on a read.
        return answer(db_crypto::load_or_create_backup_key(db_crypto::custody(ctx.app).keys));
    });
    d.set_body("set_backup_key", [](CommandContext& ctx) {
        return answer(db_crypto::replace_backup_key(db_crypto::custody(ctx.app).keys, ctx.args["key"].get<std::string>()));
    });

    d.set_body("ensure_db_encrypted", [](CommandContext& ctx) {
        auto& state = db_crypto::custody(ctx.app);
        // Only the runtime pointer is captured. ensure_db_encrypted uses the runner for the backup
        // and the conversion; the key lookup and the test of the file stay on the calling thread.
        // What the runner throws there comes back as an error text.
        Runtime* runtime = ctx.app.runtime;
        db_crypto::BlockingRunner run = [runtime](const std::function<void()>& fn) { runtime->run_blocking(fn); };
        return answer(db_crypto::ensure_db_encrypted(state.encryption, state.keys, opt_text(ctx.args, "workspace"), run));
    });

    register_backup_commands(d);
    register_snapshot_commands(d);

    d.set_body("list_workspaces", [](CommandContext& ctx) {
        auto list = workspaces::list_workspaces(ctx.app.data_dir);
        if (!list) return Outcome::error(list.error());
        Json out = Json::array();
        // Each record is dumped to text and parsed again to become the Json type that the answer
        // is built from.
        for (const auto& w : *list) out.push_back(Json::parse(workspaces::workspace_to_json(w).dump()));
        return Outcome::of(std::move(out));
    });
    d.set_body("save_workspaces", [](CommandContext& ctx) {
        std::vector<workspaces::Workspace> list;
        for (const auto& record : ctx.args["workspaces"]) {
            auto w = workspaces::workspace_from_json(record);
            // The records are all parsed before anything is saved, so one bad record leaves the
            // stored list as it was.
            if (!w) return Outcome::error("invalid args `workspaces` for command `save_workspaces`: " + w.error());
            list.push_back(std::move(*w));
        }
        return answer(workspaces::save_workspaces(ctx.app.data_dir, list));
    });
    d.set_body("delete_workspace_data", [](CommandContext& ctx) {
        const std::string id = ctx.args["workspace"].get<std::string>();
        // An empty id is refused just like "own", before a file or key is touched.
        if (id.empty() || id == "own") return Outcome::error(workspaces::kOwnDeleteRefused);
        auto& keys = db_crypto::custody(ctx.app).keys;
        // Filled by reference from the worker and read after run_blocking returns, so the call
        // must not return before the work is done. If the worker throws, the catch below answers
        // and this starting value is never reported.
        db_crypto::Status result = db_crypto::done();
        try {
            ctx.app.runtime->run_blocking([&] {
                result = workspaces::delete_workspace_files(
                    keys, id, [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); });
            });
        } catch (const std::exception& e) {
            return Outcome::error(std::string("the deletion worker failed: ") + e.what());
        }
        return answer(result);
    });
    d.set_body("purge_local_business_files", [](CommandContext& ctx) {
        std::vector<std::string> paths = ctx.args["mediaPaths"].get<std::vector<std::string>>();
        return answer(workspaces::purge_local_business_files(ctx.app.data_dir, paths, opt_text(ctx.args, "workspace"),
                                                             opt_text(ctx.args, "keepBackup")));
    });
    d.set_body("read_snapshot_state", [](CommandContext& ctx) {
        return answer(workspaces::read_snapshot_state(ctx.app.data_dir, opt_text(ctx.args, "workspace")));
    });
    d.set_body("write_snapshot_state", [](CommandContext& ctx) {
        return answer(workspaces::write_snapshot_state(ctx.app.data_dir, ctx.args["content"].get<std::string>(),
                                                       opt_text(ctx.args, "workspace")));
    });
}

}  // namespace qm
