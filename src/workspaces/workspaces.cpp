/*
 * Keeps the list of workspaces as a JSON registry in the data folder and derives each workspace's
 * file names from its id. Reading goes from list_workspaces() through parse_registry() to
 * workspace_from_json(); saving goes through serialize_registry() to a temporary file that is then
 * renamed over the registry. Two clean-up routines remove files: one deletes a workspace's
 * database with everything named after it, the other clears local media, backups and working
 * copies of the "own" workspace. Both depend on the same naming rules that create the files.
 */
#include "workspaces/workspaces.h"

#include "lib/args.h"

#include "db_crypto/encrypt.h"
#include "db_crypto/keys.h"
#include "db_crypto/backup_job.h"
#include "db_crypto/text_util.h"

#include <set>
#include <sys/stat.h>

namespace qm::workspaces {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using OrderedJson = nlohmann::ordered_json;

namespace {



// Appends to the full name instead of replacing the extension: "x.db" with "-wal" gives
// "x.db-wal".
fs::path with_suffix(const fs::path& p, const char* suffix) {
    fs::path out = p;
    out += suffix;
    return out;
}

Result<fs::path> data_folder(const fs::path& data_dir) {
    if (data_dir.empty()) return Result<fs::path>::fail(db_crypto::kNoDataDirText);
    return data_dir;
}

// The scalar length of the UTF-8 sequence starting with `b`; 1 for a byte
// that cannot start one, so that damaged text still maps byte by byte.
std::size_t sequence_length(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The leading bits give the length. For the bytes C3 A9, C3 masked with E0 is C0, so 2; the
    // loop below then confirms that A9 is a continuation byte (10xxxxxx).
    std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    // A sequence cut off by the end of the text counts as one byte, so callers never step past the
    // end.
    if (i + len > s.size()) return 1;
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return len;
}

const char* const kRequired[] = {"id", "kind", "businessId", "name", "addedAt"};

}  // namespace

// Replaces each character outside ASCII letters, digits, "-" and "_" by one "_", however many
// bytes it takes: "a b/é" gives "a_b__". An id made only of allowed characters comes out
// unchanged, and no separator or dot survives to alter the path.
std::string sanitize_workspace_id(std::string_view id) {
    std::string out;
    out.reserve(id.size());
    for (std::size_t i = 0; i < id.size();) {
        char c = id[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            out.push_back(c);
            ++i;
        } else {
            out.push_back('_');
            i += sequence_length(id, i);
        }
    }
    return out;
}

// An empty id means the main database, like "own". Any other id, such as "b1", gives
// "quillmer-ws-b1.db".
std::string workspace_db_file_name(std::string_view id) {
    if (id.empty() || id == "own") return "quillmer.db";
    return "quillmer-ws-" + sanitize_workspace_id(id) + ".db";
}

Result<fs::path> workspace_db_path(const fs::path& data_dir, std::string_view id) {
    auto dir = data_folder(data_dir);
    if (!dir) return dir;
    return *dir / workspace_db_file_name(id);
}

// Unlike workspace_db_path(), this creates the data folder, so even listing the workspaces does.
Result<fs::path> workspace_registry_path(const fs::path& data_dir) {
    auto dir = data_folder(data_dir);
    if (!dir) return dir;
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) return Result<fs::path>::fail(ec.message());
    return *dir / kRegistryFile;
}

// Checks the fields in a fixed order and reports the first fault. Unknown keys are ignored, and so
// are not written back by workspace_to_json().
Result<Workspace> workspace_from_json(const Json& record) {
    using R = Result<Workspace>;
    if (!record.is_object()) return R::fail("invalid type: expected struct Workspace");
    // Returns the fault, or nothing when the field was read into out.
    auto text = [&](const char* key, std::string& out) -> std::optional<std::string> {
        auto it = record.find(key);
        if (it == record.end()) return "missing field `" + std::string(key) + "`";
        if (!it->is_string()) return "invalid type: " + it->dump() + ", expected a string";
        out = it->get<std::string>();
        return std::nullopt;
    };
    // Null and absent mean the same and leave out unset; any other type than a string is still a
    // fault.
    auto optional = [&](const char* key, std::optional<std::string>& out) -> std::optional<std::string> {
        auto it = record.find(key);
        if (it == record.end() || it->is_null()) return std::nullopt;
        if (!it->is_string()) return "invalid type: " + it->dump() + ", expected a string";
        out = it->get<std::string>();
        return std::nullopt;
    };
    Workspace w;
    if (auto e = text("id", w.id)) return R::fail(*e);
    // The id names the workspace's files in the data folder.
    if (!is_workspace_id(w.id))
        return R::fail("invalid value: " + Json(w.id).dump() + ", expected a workspace id: 1 to 128 letters, digits, \"-\" or \"_\"");
    if (auto e = text("kind", w.kind)) return R::fail(*e);
    if (auto e = text("businessId", w.business_id)) return R::fail(*e);
    if (auto e = text("name", w.name)) return R::fail(*e);
    if (auto e = optional("organizationId", w.organization_id)) return R::fail(*e);
    if (auto e = optional("activatedAt", w.activated_at)) return R::fail(*e);
    if (auto e = text("addedAt", w.added_at)) return R::fail(*e);
    return w;
}

// Unset optional fields are left out rather than written as null; the ordered type keeps the keys
// in the order they are added here.
OrderedJson workspace_to_json(const Workspace& w) {
    OrderedJson o = OrderedJson::object();
    o["id"] = w.id;
    o["kind"] = w.kind;
    o["businessId"] = w.business_id;
    o["name"] = w.name;
    if (w.organization_id) o["organizationId"] = *w.organization_id;
    if (w.activated_at) o["activatedAt"] = *w.activated_at;
    o["addedAt"] = w.added_at;
    return o;
}

std::string serialize_registry(const std::vector<Workspace>& list) {
    OrderedJson arr = OrderedJson::array();
    for (const auto& w : list) arr.push_back(workspace_to_json(w));
    return arr.dump(2);
}

std::optional<std::vector<Workspace>> parse_registry(std::string_view text) {
    // A repeated key inside one record makes the record, and so the whole
    // registry, unreadable; the parser itself would keep the last value.
    std::vector<std::set<std::string>> seen;
    bool repeated = false;
    Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start: seen.emplace_back(); break;
            case Json::parse_event_t::object_end:
                if (!seen.empty()) seen.pop_back();
                break;
            case Json::parse_event_t::key:
                // insert() reports false for a key already in the set: in {"id":"a","id":"b"} the
                // second "id" sets repeated.
                if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second) repeated = true;
                break;
            default: break;
        }
        // True keeps every value; the callback only watches and filters nothing out.
        return true;
    };
    Json parsed = Json::parse(text.begin(), text.end(), watch, false);
    // Broken JSON arrives here as a discarded value, which is no array, so it needs no test of its
    // own.
    if (repeated || !parsed.is_array()) return std::nullopt;
    std::vector<Workspace> out;
    for (const auto& record : parsed) {
        auto w = workspace_from_json(record);
        // One bad record rejects the whole list instead of being skipped.
        if (!w) return std::nullopt;
        out.push_back(std::move(*w));
    }
    return out;
}

// A missing, blank or unreadable registry is an empty list, not an error; only a data folder that
// is unset or cannot be created fails.
Result<std::vector<Workspace>> list_workspaces(const fs::path& data_dir) {
    using R = Result<std::vector<Workspace>>;
    auto path = workspace_registry_path(data_dir);
    if (!path) return R::fail(path.error());
    auto text = db_crypto::read_whole_file(*path);
    if (!text || !db_crypto::is_valid_utf8(*text)) return std::vector<Workspace>{};
    if (db_crypto::trim_white_space(*text).empty()) return std::vector<Workspace>{};
    auto list = parse_registry(*text);
    if (!list) return std::vector<Workspace>{};
    return std::move(*list);
}

Status save_workspaces(const fs::path& data_dir, const std::vector<Workspace>& list) {
    auto path = workspace_registry_path(data_dir);
    if (!path) return Status::fail(path.error());
    std::string bytes;
    try {
        // Text that is not valid UTF-8 makes the JSON library throw while writing. This happens
        // before any file is touched, so the registry on disk stays as it was.
        bytes = serialize_registry(list);
    } catch (const Json::exception& e) {
        return Status::fail(e.what());
    }
    // Written and synced under a second name in the same folder, then renamed, so a failed write
    // does not damage the existing registry.
    const fs::path tmp = with_suffix(*path, ".tmp");
    if (auto err = db_crypto::write_file_synced(tmp, bytes))
        return Status::fail("cannot write workspace registry: " + *err);
    if (auto err = db_crypto::commit_rename(tmp, *path))
        return Status::fail("cannot commit workspace registry: " + *err);
    return db_crypto::done();
}

// The id "b1" gives the stem "quillmer-ws-b1" and names such as
// "quillmer-ws-b1.snapshot_probe.db". The last entry has to match what snapshot_state_path()
// builds for a branch, or its record would outlive the workspace.
std::vector<std::string> branch_side_file_names(std::string_view id) {
    std::string file = workspace_db_file_name(id);
    std::string stem = file.substr(0, file.size() - 3);  // without ".db"
    return {
        stem + ".snapshot_download.db.gz",
        stem + ".snapshot_probe.db",
        stem + ".snapshot_probe.db-wal",
        stem + ".snapshot_probe.db-shm",
        stem + ".enc.tmp.db",
        stem + ".pre-encryption.bak",
        stem + ".enc-boot-count.txt",
        "snapshot-state-" + sanitize_workspace_id(id) + ".json",
    };
}

// Deletes the database first and the rest only once it is gone, so a database still in use keeps
// its side files and its key.
Status delete_workspace_files(db_crypto::KeyCustody& keys, std::string_view id,
                              const std::function<void(std::chrono::milliseconds)>& pause) {
    auto db = workspace_db_path(keys.data_dir(), id);
    if (!db) return Status::fail(db.error());
    bool gone = false;
    // Up to 20 tries with 19 pauses of 100 ms between them, so about 1.9 seconds of waiting before
    // the deletion is refused.
    for (int attempt = 1; attempt <= 20; ++attempt) {
        struct stat st {};
        // A database that is already missing counts as deleted, so a repeated call can still clear
        // leftover side files.
        if (::stat(db->c_str(), &st) != 0) {
            gone = true;
            break;
        }
        // Linux would unlink a file under its open connections, which would
        // then write on into a file nobody can see; an open file counts as
        // in use, as it does where deletion of an open file fails.
        std::error_code ec;
        if (!db_crypto::process_holding(*db) && fs::remove(*db, ec) && !ec) {
            gone = true;
            break;
        }
        if (attempt < 20) pause(std::chrono::milliseconds(100));
    }
    if (!gone) return Status::fail(kDeleteInUse);
    // A write-ahead log must not outlive its database: a new database created under the same name
    // would find it.
    db_crypto::remove_quietly(with_suffix(*db, "-wal"));
    db_crypto::remove_quietly(with_suffix(*db, "-shm"));
    for (const char* staged : {".restoring", ".restoring-partial", ".replaced"}) db_crypto::remove_quietly(with_suffix(*db, staged));
    const fs::path folder = db->parent_path();
    for (const auto& name : branch_side_file_names(id)) {
        db_crypto::remove_quietly(folder / name);
        if (!keys.data_dir().empty()) db_crypto::remove_quietly(keys.data_dir() / name);
    }
    // Comes last, when no database file is left that would need the key.
    keys.forget_db_key(std::string(id));
    return db_crypto::done();
}

Status purge_local_business_files(const fs::path& data_dir, const std::vector<std::string>& media_paths,
                                  const std::optional<std::string>& workspace, const std::optional<std::string>& keep_backup) {
    // The names below belong to the main database, so any other workspace is refused before
    // anything is deleted. An unset data folder means there is nothing to clear and counts as
    // success.
    if (db_crypto::workspace_or_own(workspace) != "own") return Status::fail(kPurgeBranchRefused);
    if (data_dir.empty()) return db_crypto::done();
    const fs::path media = data_dir / "media";

    // Only files inside the media folder are ever deleted, whatever paths the
    // database rows name; a link is removed itself, never what it points to.
    std::error_code ec;
    // Resolves links in the folder's own path, so that it can be compared with the resolved
    // parents below. If this fails, ec makes the loop skip every listed path.
    const fs::path media_real = fs::weakly_canonical(media, ec);
    for (const auto& p : media_paths) {
        if (p.find("..") != std::string::npos || p.empty() || ec) continue;
        const fs::path target(p);
        if (!target.is_absolute() || !target.has_filename()) continue;
        std::error_code pec;
        // Only the parent is resolved; the last name is added back unresolved, which is why a link
        // is removed and not its target.
        const fs::path parent = fs::weakly_canonical(target.parent_path(), pec);
        if (pec) continue;
        auto rel = parent.lexically_relative(media_real);
        // With the media folder at /d/media, the parent /d/media/a gives "a" and passes, while
        // /d/x gives "../x" and is skipped. An empty result means that no relative path exists.
        if (rel.empty() || *rel.begin() == "..") continue;
        db_crypto::remove_quietly(parent / target.filename());
    }

    std::error_code rec;
    // From here on errors land in rec and are not reported: the clean-up does as much as it can
    // and still ends as done.
    fs::remove_all(media, rec);
    // The safety backup made just before a device is cleared stays: it is the
    // only copy of what the device had not sent. Only a plain file name counts.
    const bool keeps = keep_backup && !keep_backup->empty() && keep_backup->find('/') == std::string::npos &&
                       keep_backup->find("..") == std::string::npos && fs::is_regular_file(data_dir / "backups" / *keep_backup, rec);
    // A name that is refused above, or that matches no regular file in the backups folder, counts
    // as no name at all, and the whole folder goes.
    if (!keeps) {
        fs::remove_all(data_dir / "backups", rec);
    } else {
        // Names are collected first and removed afterwards, so the folder does not change while it
        // is being walked.
        std::vector<fs::path> others;
        for (auto it = fs::directory_iterator(data_dir / "backups", rec); !rec && it != fs::directory_iterator(); it.increment(rec))
            if (it->path().filename() != *keep_backup) others.push_back(it->path());
        for (const auto& other : others) fs::remove_all(other, rec);
    }
    // Working copies that are databases themselves, so their side files go too. The live
    // "quillmer.db" is in neither this list nor the next, so the purge leaves it in place.
    for (const char* name : {"quillmer.db.restoring", "quillmer.db.restoring-partial", "quillmer.db.replaced",
                             "quillmer.snapshot_upload_tmp.db", "quillmer.snapshot_probe.db",
                             "quillmer.inspect_tmp.db", "quillmer.backup_tmp.db", "quillmer.backup_tmp_manual.db",
                             "quillmer.backup_tmp_preenc.db", "quillmer.enc.tmp.db", "quillmer.pre-encryption.bak"}) {
        db_crypto::remove_quietly(data_dir / name);
        db_crypto::remove_db_side_files(data_dir / name);
    }
    for (const char* name : {"quillmer.snapshot_upload.db.gz", "quillmer.snapshot_download.db.gz",
                             "quillmer.db.restore-copy",
                             "snapshot-state.json", "enc-boot-count.txt", "server_pin.txt"})
        db_crypto::remove_quietly(data_dir / name);
    return db_crypto::done();
}

}  // namespace qm::workspaces
