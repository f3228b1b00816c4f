#include "host/fs_plugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace qm::host {

namespace fs = std::filesystem;

namespace {

bool is_inside(const fs::path& folder, const fs::path& candidate) {
    auto f = folder.begin();
    auto c = candidate.begin();
    for (; f != folder.end(); ++f, ++c) {
        if (f->empty()) continue;  // a trailing separator of the folder
        if (c == candidate.end() || *f != *c) return false;
    }
    return true;
}

bool flag(const Json& p, const char* key, bool fallback) {
    if (!p.contains("options") || !p["options"].is_object()) return fallback;
    const Json& o = p["options"];
    return o.contains(key) && o[key].is_boolean() ? o[key].get<bool>() : fallback;
}

// The whole text in one write; a short write (a full disk) is an error, not retried, so no half line is added later.
std::optional<std::string> append_text(const fs::path& path, const std::string& text, bool append, bool create) {
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC);
    if (create) flags |= O_CREAT;
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return std::string("failed to open file at path: ") + path.string() + ": " + std::strerror(errno);
    const ssize_t n = ::write(fd, text.data(), text.size());
    const int err = errno;
    ::close(fd);
    if (n < 0) return std::string("failed to write file at path: ") + path.string() + ": " + std::strerror(err);
    if (static_cast<std::size_t>(n) != text.size()) return "failed to write file at path: " + path.string() + ": short write";
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> resolve_in_scope(const fs::path& folder, const std::string& requested) {
    std::error_code ec;
    fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return std::nullopt;
    const fs::path asked(requested);
    const fs::path joined = asked.is_absolute() ? asked : folder / asked;
    // weakly_canonical follows every link of the part that exists and folds "..", so what is compared is where the
    // write would really land.
    fs::path real = fs::weakly_canonical(joined, ec);
    if (ec) return std::nullopt;
    // A dangling link is left as it is by weakly_canonical: follow it by hand, so a link to a file that does not
    // exist yet outside the folder is refused too.
    for (int hops = 0; fs::is_symlink(fs::symlink_status(real, ec)); ++hops) {
        if (hops > 8) return std::nullopt;
        const fs::path target = fs::read_symlink(real, ec);
        if (ec) return std::nullopt;
        real = fs::weakly_canonical(real.parent_path() / target, ec);
        if (ec) return std::nullopt;
    }
    if (!is_inside(base, real)) return std::nullopt;
    return real;
}

void FsPlugin::handle(std::string_view command, Call call) {
    auto& r = *call.responder;
    const std::string name(command);
    if (name != "mkdir" && name != "write_text_file" && name != "read_dir" && name != "remove")
        return r.reject("command plugin:fs|" + name + " is not available yet");
    const Json& p = call.payload.json;
    if (call.payload.is_bytes || !p.is_object() || !p.contains("path") || !p["path"].is_string())
        return r.reject("command " + name + " missing required key path");
    const std::string requested = p["path"].get<std::string>();
    const auto folder = log_folder_();
    const auto path = folder ? resolve_in_scope(*folder, requested) : std::nullopt;
    if (!path) return r.reject("forbidden path: " + requested);

    std::error_code ec;
    if (name == "mkdir") {
        if (flag(p, "recursive", false)) fs::create_directories(*path, ec);
        else fs::create_directory(*path, ec);
        if (ec) return r.reject("failed to create directory at path: " + requested + ": " + ec.message());
        return r.resolve(nullptr);
    }
    if (name == "write_text_file") {
        if (!p.contains("contents") || !p["contents"].is_string())
            return r.reject("command write_text_file missing required key contents");
        // A link at the file itself was resolved into the scope check above; O_NOFOLLOW keeps a link made since then
        // from being followed out.
        if (auto err = append_text(*path, p["contents"].get<std::string>(), flag(p, "append", false), flag(p, "create", true)))
            return r.reject(*err);
        return r.resolve(nullptr);
    }
    if (name == "read_dir") {
        Json list = Json::array();
        for (const auto& entry : fs::directory_iterator(*path, ec)) {
            std::error_code e2;
            list.push_back({{"name", entry.path().filename().string()},
                            {"isFile", entry.is_regular_file(e2)},
                            {"isDirectory", entry.is_directory(e2)},
                            {"isSymlink", entry.is_symlink(e2)}});
        }
        if (ec) return r.reject("failed to read directory at path: " + requested + ": " + ec.message());
        return r.resolve(std::move(list));
    }
    // remove: a file or an empty folder, never the log folder itself.
    if (*path == fs::weakly_canonical(*folder, ec)) return r.reject("forbidden path: " + requested);
    if (!fs::remove(*path, ec) || ec)
        return r.reject("failed to remove path: " + requested + (ec ? ": " + ec.message() : ": not found"));
    r.resolve(nullptr);
}

}  // namespace qm::host
