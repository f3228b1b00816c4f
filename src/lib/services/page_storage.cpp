/*
 * Holds the page's key-value entries in memory, one store per data folder, and writes them through
 * to a JSON file. The first load or write reads the file and finds or makes the folder's id; later
 * calls work on the copy in memory. One mutex per store covers both the entries and the file
 * write, so the file is replaced in the same order as the entries change. The two commands at the
 * end reach the store through page_storage_of.
 */
#include "lib/services/page_storage.h"

#include "db_crypto/key_wrap.h"
#include "db_crypto/text_util.h"
#include "lib/commands.h"

#include <map>
#include <mutex>

namespace qm {

namespace fs = std::filesystem;

namespace {
constexpr const char* kFileName = "page-storage.json";
constexpr const char* kFolderIdName = "folder-id";

// Accepts exactly 32 lower-case hex digits, the text form of 16 bytes; other content in the id
// file leads to a new id.
bool is_folder_id(const std::string& text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}
}

struct PageStorage::Impl {
    fs::path file;
    std::mutex mutex;
    bool loaded = false;
    // True once a JSON object was read from the file or the file was written; load reports it to
    // the page.
    bool found = false;
    std::map<std::string, std::string> entries;
    // This data folder's own random id, made once: what the page keeps
    // outside the folder (cookies, shared by every instance on one host) is
    // named with it, so a page never takes another folder's copy.
    std::string folder_id;
    // Per page, the sequence number of its last write to each key.
    std::map<std::string, std::map<std::string, std::uint64_t>> last_seq;

    // Called with the mutex held.
    void ensure_folder_id() {
        if (!folder_id.empty()) return;
        const fs::path id_file = file.parent_path() / kFolderIdName;
        if (auto text = db_crypto::read_whole_file(id_file)) {
            std::string id = *text;
            while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
            if (is_folder_id(id)) {
                folder_id = id;
                return;
            }
        }
        std::uint8_t bytes[16];
        // On failure folder_id stays empty and load answers it so; the next call tries again.
        if (!db_crypto::random_bytes(bytes, sizeof bytes)) return;
        std::string id = db_crypto::to_hex(bytes, sizeof bytes);
        std::error_code ec;
        fs::create_directories(id_file.parent_path(), ec);
        // Without a kept id the page keeps no copy outside the folder at all.
        if (db_crypto::write_file_atomically(id_file, id, 0600)) return;
        folder_id = std::move(id);
    }

    void ensure_loaded() {
        // Runs ahead of the loaded test so that an id that could not be made earlier is retried on
        // later calls.
        ensure_folder_id();
        if (loaded) return;
        // Set before reading, so an absent or unparsable file is not read again by this store.
        loaded = true;
        auto text = db_crypto::read_whole_file(file);
        if (!text) return;
        // The last argument turns exceptions off: bad JSON gives a discarded value, which is not
        // an object.
        Json parsed = Json::parse(*text, nullptr, false);
        if (!parsed.is_object()) return;
        found = true;
        for (auto& [key, value] : parsed.items())
            if (value.is_string()) entries[key] = value.get<std::string>();
    }
};

PageStorage::PageStorage(fs::path file) : impl_(std::make_shared<Impl>()) { impl_->file = std::move(file); }

Json PageStorage::load() {
    std::lock_guard lock(impl_->mutex);
    impl_->ensure_loaded();
    Json entries = Json::object();
    for (const auto& [key, value] : impl_->entries) entries[key] = value;
    return Json{{"entries", std::move(entries)}, {"found", impl_->found}, {"folder", impl_->folder_id}};
}

std::optional<std::string> PageStorage::write(const std::string& page, std::uint64_t seq, const Json& entries) {
    if (!entries.is_object()) return "entries must be an object";
    // The whole request is checked before the first entry is touched, so a bad value leaves
    // nothing half applied.
    for (const auto& [key, value] : entries.items())
        if (!value.is_string() && !value.is_null()) return "the value of " + key + " must be a text or null";
    std::lock_guard lock(impl_->mutex);
    impl_->ensure_loaded();
    auto& seen = impl_->last_seq[page];
    bool changed = false;
    for (const auto& [key, value] : entries.items()) {
        // For example, after this page wrote a key with number 5, a late write with 3 is skipped,
        // while a repeated 5 is applied again. Removals are numbered too, so an older write that
        // arrives late cannot bring a removed key back.
        auto [it, fresh] = seen.try_emplace(key, seq);
        if (!fresh) {
            if (it->second > seq) continue;  // a later write of this page already set it
            it->second = seq;
        }
        if (value.is_null()) {
            changed |= impl_->entries.erase(key) > 0;
        } else {
            auto& slot = impl_->entries[key];
            changed |= slot != value.get_ref<const std::string&>();
            slot = value.get<std::string>();
        }
    }
    // While no file was found the write goes on even without a change, so that the file exists
    // afterwards and load answers found.
    if (!changed && impl_->found) return std::nullopt;
    Json out = Json::object();
    for (const auto& [key, value] : impl_->entries) out[key] = value;
    std::error_code ec;
    fs::create_directories(impl_->file.parent_path(), ec);
    if (auto err = db_crypto::write_file_atomically(impl_->file, out.dump(), 0600)) return "write page storage: " + *err;
    impl_->found = true;
    return std::nullopt;
}

PageStorage& page_storage_of(const fs::path& data_dir) {
    static std::mutex mutex;
    static std::map<fs::path, std::unique_ptr<PageStorage>> stores;
    std::lock_guard lock(mutex);
    auto& slot = stores[data_dir];
    // Callers on one folder have to share a store: each write replaces the file whole from memory,
    // so two stores would overwrite each other's entries. Stores are not removed from the map, so
    // the returned reference stays valid after the lock is released.
    if (!slot) slot = std::make_unique<PageStorage>(data_dir / kFileName);
    return *slot;
}

void register_page_storage_commands(Dispatcher& d) {
    d.set_body("read_page_storage", [](CommandContext& ctx) {
        // With an empty folder the file name alone would be a path relative to the working
        // directory.
        if (ctx.app.data_dir.empty()) return Outcome::error("no data folder");
        return Outcome::of(page_storage_of(ctx.app.data_dir).load());
    });
    d.set_body("write_page_storage", [](CommandContext& ctx) {
        if (ctx.app.data_dir.empty()) return Outcome::error("no data folder");
        auto err = page_storage_of(ctx.app.data_dir)
                       .write(ctx.args["page"].get<std::string>(), ctx.args["seq"].get<std::uint64_t>(), ctx.args["entries"]);
        if (err) return Outcome::error(*err);
        return Outcome::of(nullptr);
    });
}

}  // namespace qm
