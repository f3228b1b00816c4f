// The media routes: a client stores a file in the server's media folder and
// reads the stored bytes of a media row. Names are plain file names only,
// and an upload is answered with its name as the key and what the stored
// form's checksum and size are; an upload is stored only in the form the
// app itself stores files in (stored_form_of_upload: a picture re-encoded,
// a compressed file that unpacks), anything else is refused with why; an
// upload never replaces a file
// (409) and is written under a temporary name first, so a failure leaves no
// partial file under the requested name; a stored key is served only when
// it is a plain name or a path inside the media folder.
#include "lib/services/base64.h"
#include "lib/services/digest.h"
#include "lib/services/media.h"
#include "lib/services/save_files.h"
#include "lib/text.h"
#include "server/handlers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace qm::server {

namespace {

namespace fs = std::filesystem;
using httplib::Request;
using httplib::Response;

constexpr const char* kUnknownPath = "unknown path";
constexpr const char* kNotFound = "Not found";

// Writes the bytes to a new file beside `target` and links it in under the
// target's name, which must not exist yet. Nothing on success; else the
// errno of the step that failed (EEXIST: the name is taken).
int write_new_file(const fs::path& target, std::string_view bytes) {
    const fs::path temp = target.parent_path() / (".upload-" + random_uuid_v4() + ".part");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    int err = 0;
    for (std::size_t done = 0; done < bytes.size() && err == 0;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR) err = errno;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    // link() never replaces: the name is claimed whole or not at all.
    if (err == 0 && ::link(temp.c_str(), target.c_str()) != 0) err = errno;
    ::unlink(temp.c_str());
    return err;
}

std::optional<std::string> text_cell(const Json& row, std::size_t i) {
    if (i >= row.size() || !row[i].is_string()) return std::nullopt;
    return row[i].get<std::string>();
}

}  // namespace

void handle_media_upload(LanContext& ctx, const Request& req, Response& res) {
    auto body = json_body(req, res, media_upload_request());
    if (!body) return;
    if (!require_caller(ctx, req, res)) return;
    const std::string name = (*body)["filename"].get<std::string>();
    // The device's own media commands must find every stored name too.
    if (!is_safe_file_name(name) || !is_media_file_name(name)) return reply_error(res, 400, "Invalid filename");
    if (ctx.data_dir.empty()) return reply_error(res, 500, kUnknownPath);
    auto bytes = base64_decode((*body)["data_b64"].get<std::string>());
    if (!bytes) return reply_error(res, 400, "Invalid base64: " + bytes.error());
    auto stored = stored_form_of_upload(name, bytes.value());
    if (!stored) return reply_error(res, 400, stored.error());
    const fs::path folder = ctx.data_dir / kMediaFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return reply_error(res, 500, ec.message());
    const fs::path target = folder / name;
    if (const int err = write_new_file(target, stored.value())) {
        if (err == EEXIST) return reply_error(res, 409, "A file named " + name + " is already stored");
        return reply_error(res, 500, os_error_text(err));
    }
    // The name is the key: the server's own folders are nobody else's business.
    reply(res, 200, Json{{"storage_key", name}, {"checksum", sha256_hex(stored.value())}, {"stored_size", stored.value().size()}});
}

void handle_media_get(LanContext& ctx, const Request& req, Response& res) {
    const std::string id = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
    if (!require_caller(ctx, req, res)) return;
    RunResult r = run_client_read(*ctx.db,
                                  "SELECT storage_type, storage_key, blob_data, compression, original_mime, "
                                  "stored_mime FROM media_files WHERE id = ?1 AND deleted_at IS NULL",
                                  Json::array({id}));
    if (r.status != RunStatus::Ok) return reply_error(res, 500, r.error);
    if (r.rows.empty()) return reply_error(res, 404, kNotFound);
    const Json& row = r.rows[0];
    const std::string type = text_cell(row, 0).value_or("");
    std::string data;
    if (type == "local") {
        auto blob = text_cell(row, 2);
        if (!blob) return reply_error(res, 404, "No blob data");
        data = std::move(*blob);
    } else if (type == "filesystem") {
        auto key = text_cell(row, 1);
        if (!key) return reply_error(res, 404, "No storage key");
        if (ctx.data_dir.empty()) return reply_error(res, 500, kUnknownPath);
        auto path = resolve_media_path(ctx.data_dir / kMediaFolder, *key);
        if (!path) return reply_error(res, 404, kNotFound);
        auto bytes = read_whole_file(path.value());
        if (!bytes) return reply_error(res, 500, bytes.error());
        data = base64_encode(bytes.value());
    } else {
        return reply_error(res, 404, "Unsupported storage type");
    }
    Json out = Json::object();
    out["data_b64"] = std::move(data);
    out["compression"] = text_cell(row, 3).value_or("none");
    out["original_mime"] = text_cell(row, 4).value_or("application/octet-stream");
    out["stored_mime"] = text_cell(row, 5).value_or("application/octet-stream");
    reply(res, 200, out);
}

}  // namespace qm::server
