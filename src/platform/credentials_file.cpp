// The file store: one JSON object {service: {account: text}} in
// "credentials.json", mode 0600, replaced atomically on every write.
#include "db_crypto/text_util.h"
#include "platform/credentials.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <mutex>
#include <sys/stat.h>

namespace qm::platform {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Keeps no copy of the entries in memory: each read or write loads and checks the file again under
// the mutex, so a write changes one entry of what is on disk at that moment.
class FileCredentialStore final : public CredentialStore {
public:
    explicit FileCredentialStore(fs::path dir) : dir_(std::move(dir)) {}

    std::string_view backend() const override { return "file"; }

    CredentialRead read(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        CredentialRead out;
        Json all;
        if (auto f = load(all)) {
            out.failure = std::move(f);
            return out;
        }
        auto s = all.find(std::string(service));
        if (s == all.end()) return out;
        auto a = s->find(std::string(account));
        if (a == s->end()) return out;
        // load() has already refused a file with a value that is not a string, so get cannot throw
        // here.
        out.text = a->get<std::string>();
        return out;
    }

    std::optional<CredentialFailure> write(std::string_view service, std::string_view account,
                                           std::string_view text) override {
        std::lock_guard lock(mutex_);
        Json all;
        // A damaged file is never overwritten: it may hold the only copy of a
        // wrapping key, and someone can still repair it by hand.
        if (auto f = load(all)) return f;
        if (dir_.empty()) return unreachable();
        std::error_code ec;
        // The folder may still be missing at this point, since load() takes that for an empty
        // store. An existing folder is no error.
        fs::create_directories(dir_, ec);
        if (ec) return CredentialFailure{CredentialFailure::Kind::Access, ec.message()};
        // Indexing creates the service object when it is missing and leaves other accounts alone:
        // writing b to {"s": {"a": "1"}} keeps a.
        all[std::string(service)][std::string(account)] = std::string(text);
        std::string bytes;
        try {
            // The text is built in full before the file is touched, so a failure here leaves the
            // stored entries as they were.
            bytes = all.dump(2);
        } catch (const Json::exception& e) {
            // Only text that is not UTF-8 fails here.
            return CredentialFailure{CredentialFailure::Kind::Access, std::string("cannot store this text: ") + e.what()};
        }
        if (auto err = db_crypto::write_file_atomically(dir_ / kCredentialFile, bytes, 0600))
            return CredentialFailure{CredentialFailure::Kind::Access, "cannot write " + std::string(kCredentialFile) + ": " + *err};
        return std::nullopt;
    }

private:
    static CredentialFailure unreachable() {
        return {CredentialFailure::Kind::Unreachable,
                "no application data folder for the credential file (set HOME or QUILLMER_DATA_DIR)"};
    }

    // Reads the whole store; a missing file is an empty one.
    std::optional<CredentialFailure> load(Json& out) const {
        // Set first, so that a missing file leaves the caller an empty object in which it can
        // search or insert.
        out = Json::object();
        if (dir_.empty()) return unreachable();
        const fs::path path = dir_ / kCredentialFile;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // Only ENOENT counts as an empty store. If a file that cannot be examined did too,
            // write() would go on to replace it and lose its entries.
            if (errno == ENOENT) return std::nullopt;
            return CredentialFailure{CredentialFailure::Kind::Access, db_crypto::errno_text(errno)};
        }
        auto bytes = db_crypto::read_whole_file(path);
        if (!bytes) return CredentialFailure{CredentialFailure::Kind::Access, "cannot read " + std::string(kCredentialFile)};
        Json parsed = Json::parse(*bytes, nullptr, false);
        // Malformed JSON comes back from the parser as a value that is not an object, so it ends
        // up as damaged along with wrong shapes such as {"s": {"a": 1}}.
        bool sound = parsed.is_object();
        if (sound)
            for (const auto& [service, accounts] : parsed.items()) {
                if (!accounts.is_object()) sound = false;
                else
                    for (const auto& [account, text] : accounts.items())
                        if (!text.is_string()) sound = false;
            }
        if (!sound)
            return CredentialFailure{CredentialFailure::Kind::Access,
                                     std::string(kCredentialFile) + " is damaged and was left as it is"};
        out = std::move(parsed);
        return std::nullopt;
    }

    fs::path dir_;
    // Taken by read() and write(), not by load(), which runs inside both; std::mutex cannot be
    // locked twice by one thread.
    std::mutex mutex_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_file_credential_store(fs::path data_dir) {
    return std::make_shared<FileCredentialStore>(std::move(data_dir));
}

}  // namespace qm::platform
