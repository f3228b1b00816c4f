/*
 * Binds command names to bodies that unpack the arguments, call the saving, media, compression and
 * kiosk helpers, and turn what comes back into an Outcome. Helpers report failure as a Result or
 * an optional error text, which the bodies answer as Outcome::error, often with a prefix that
 * names the step. Binary input may come as base64 text, a byte list or raw binary, and data_arg
 * and bytes_arg bring these down to one std::string. Bodies that need a window hand it one half of
 * a OneShot and block on the other half until it answers.
 */
#include "lib/services/services.h"

#include "host/opener_plugin.h"
#include "lib/commands.h"
#include "lib/services/base64.h"
#include "lib/services/compression.h"
#include "lib/services/digest.h"
#include "lib/services/image.h"
#include "lib/services/kiosk.h"
#include "lib/services/media.h"
#include "lib/services/page_storage.h"
#include "lib/services/staff_lock.h"
#include "lib/services/save_files.h"
#include "lib/services/save_target.h"
#include "lib/text.h"
#include "lib/services/window_services.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace qm {

namespace fs = std::filesystem;

namespace {

std::string text_arg(const CommandContext& ctx, std::string_view key) { return ctx.args[key].get<std::string>(); }

// Takes raw binary as it is, or a list of numbers one by one: [72, 105] gives "Hi".
std::string bytes_arg(const CommandContext& ctx, std::string_view key) {
    const Json& list = ctx.args[key];
    if (list.is_binary()) {
        const auto& bytes = list.get_binary();
        return std::string(bytes.begin(), bytes.end());
    }
    std::string out;
    out.reserve(list.size());
    for (const auto& b : list) out += static_cast<char>(b.get<std::uint8_t>());
    return out;
}

Json byte_list(const std::string& bytes) {
    Json out = Json::array();
    // Filling the array behind the Json value allows the space to be reserved once for all the
    // bytes.
    auto& arr = out.get_ref<Json::array_t&>();
    arr.reserve(bytes.size());
    // Where char is signed, the byte 0xE9 would otherwise come out as -23 instead of 233.
    for (char c : bytes) arr.emplace_back(static_cast<std::uint8_t>(c));
    return out;
}

Outcome from(Result<std::string> r) {
    if (!r) return Outcome::error(r.error());
    return Outcome::of(std::move(r.value()));
}

// Argument `dataB64`: base64 text, or the bytes themselves; or the failure answer.
Result<std::string> data_arg(const CommandContext& ctx) {
    // Anything but a string goes to bytes_arg, so commands using this helper accept either form
    // under one argument name.
    if (!ctx.args["dataB64"].is_string()) return Result<std::string>::ok(bytes_arg(ctx, "dataB64"));
    auto r = base64_decode(ctx.args["dataB64"].get<std::string>());
    if (!r) return Result<std::string>::fail("base64 decode: " + r.error());
    return r;
}

void register_kiosk(Dispatcher& d) {
    d.set_body("get_kiosk_printing", [](CommandContext& ctx) { return Outcome::of(get_kiosk_printing(ctx.app.data_dir)); });
    d.set_body("set_kiosk_printing", [](CommandContext& ctx) {
        // The setter answers an error text or nothing; success is answered as null.
        if (auto err = set_kiosk_printing(ctx.app.data_dir, ctx.args["enabled"].get<bool>())) return Outcome::error(*err);
        return Outcome::of(nullptr);
    });
    d.set_body("relaunch_app", [](CommandContext& ctx) -> Outcome {
        // Under --serve the restart goes the way every other one does, which
        // comes back on the page's port with its token; the call is answered first.
        if (!ctx.app.request_relaunch && ctx.app.schedule_restart) {
            if (auto err = ctx.app.schedule_restart()) return Outcome::error(*err);
            return Outcome::of(nullptr);
        }
        // Reached without a relaunch hook only when there is no restart hook either. The next line
        // calls the relaunch hook, so this relies on relaunch_process not returning in that case.
        if (!ctx.app.request_relaunch) relaunch_process(ctx.app.args, ctx.app.data_dir);
        ctx.app.request_relaunch();
        // The call is never answered: the process is replaced while it waits.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    });
    // Kept on the command surface with no effect: the web inspector stays off.
    d.set_body("open_devtools", [](CommandContext&) { return Outcome::of(nullptr); });
}

void register_saving(Dispatcher& d) {
    d.set_body("save_csv_file", [](CommandContext& ctx) {
        // Text content and the byte list of the next command take the same path, so both get the
        // same name cleaning, folder choice and refusals.
        return from(save_to_folder(SaveFolders::platform(ctx.app.data_dir), text_arg(ctx, "filename"), text_arg(ctx, "content")));
    });
    d.set_body("save_binary_file", [](CommandContext& ctx) {
        return from(save_to_folder(SaveFolders::platform(ctx.app.data_dir), text_arg(ctx, "filename"), bytes_arg(ctx, "bytes")));
    });
    d.set_body("save_file_dialog", [](CommandContext& ctx) -> Outcome {
        if (!ctx.app.windows) return Outcome::error("Dialog error: there is no window to show it in");
        // Unpacked before the dialog opens, so the user is asked for a place only once the bytes
        // are at hand.
        std::string data = bytes_arg(ctx, "bytes");
        // The reply half moves to the window side, while the answer half stays here for the wait
        // below. The sending half must be moved, not kept, so that the window side alone decides
        // when the wait ends.
        auto [reply, answer] = OneShot<SaveDialogAnswer>::channel();
        ctx.app.windows->save_dialog(ctx.window, text_arg(ctx, "filename"), std::move(reply));
        auto got = ctx.app.runtime->run_blocking([&answer] { return answer.wait(); });
        // An empty result means that no answer came at all, which is kept apart from a cancelled
        // dialog.
        if (!got) return Outcome::error("Dialog error: the dialog ended without an answer");
        if (got->kind == SaveDialogAnswer::Kind::Cancelled) return Outcome::error("User cancelled");
        if (got->kind == SaveDialogAnswer::Kind::NotAPath) return Outcome::error("Invalid path returned by dialog");
        // The dialog asked the user before it answered an existing file; the
        // program's own files stay out of reach all the same.
        auto target = usable_save_target(ctx.app.data_dir, got->path, Replacing::Allowed);
        if (!target) return Outcome::error("Failed to save file: " + target.error());
        // The resolved path is written to, with the replace flag found by the check, so a file
        // that appears after a free name was seen makes the save fail.
        if (auto err = place_file(target.value().path, target.value().replaces, data))
            return Outcome::error("Failed to save file: " + *err);
        // The path as the user picked it, not the resolved one. The same text is remembered and
        // answered, so the two agree when the page later refers to the file.
        const std::string saved = utf8_lossy(got->path.string());
        host::remember_saved_file(saved);
        return Outcome::of(saved);
    });
    d.set_body("render_pdf_to_bytes", [](CommandContext& ctx) -> Outcome {
        std::error_code ec;
        fs::path tmp = fs::temp_directory_path(ec);
        if (ec) tmp = "/tmp";
        // A fresh random name for each call keeps two renders at the same time from sharing a
        // file.
        const fs::path path = tmp / ("quillmer-share-" + random_uuid_v4() + ".pdf");
        auto [reply, answer] = OneShot<PrintOutcome>::channel();
        if (!ctx.app.windows) return Outcome::error("PDF render did not complete");
        // A text answered here means the print was refused at once, so the wait is skipped.
        if (auto refused = ctx.app.windows->print_to_pdf(ctx.window, path, std::move(reply))) return Outcome::error(*refused);
        auto got = ctx.app.runtime->run_blocking([&answer] { return answer.wait(); });
        if (!got) return Outcome::error("PDF render did not complete");
        // Two layers: the outer one says whether an outcome arrived, the inner one holds an error
        // text when the print failed. Hence the double dereference, and an empty inner value means
        // success.
        if (*got) return Outcome::error(**got);
        // Read only after the outcome has arrived, when the print has reported its end.
        auto bytes = read_whole_file(path);
        if (!bytes) return Outcome::error("Failed to read rendered PDF: " + bytes.error());
        ::unlink(path.c_str());
        return Outcome::of(byte_list(bytes.value()));
    });
}

void register_media(Dispatcher& d) {
    d.set_body("process_image", [](CommandContext& ctx) -> Outcome {
        // The options record is an argument: its faults are argument errors
        // and come before anything else is looked at.
        auto options = read_image_options(ctx.args["options"]);
        if (!options)
            return Outcome::error("invalid args `options` for command `process_image`: " + options.error());
        // Decoded only once the options have passed, so when both are faulty the options error is
        // the one answered.
        auto data = data_arg(ctx);
        if (!data) return Outcome::error(data.error());
        auto media = process_image(data.value(), options.value());
        if (!media) return Outcome::error(media.error());
        return Outcome::of(to_json(media.value()));
    });
    d.set_body("write_media_file", [](CommandContext& ctx) -> Outcome {
        const std::string name = text_arg(ctx, "filename");
        // Checked before the name is joined to the folder: joining an absolute path with "/" would
        // drop the folder altogether.
        if (!is_media_file_name(name)) return Outcome::error("Invalid filename");
        auto dir = media_dir(ctx.app.data_dir);
        if (!dir) return Outcome::error(dir.error());
        auto data = data_arg(ctx);
        if (!data) return Outcome::error(data.error());
        // The write goes straight to this name, so a second write under it replaces the content of
        // the first.
        const fs::path target = dir.value() / name;
        // A link planted in the folder must not carry the write elsewhere.
        if (auto err = write_whole_file(target, data.value(), false)) return Outcome::error("write file: " + *err);
        return Outcome::of(utf8_lossy(target.string()));
    });
    d.set_body("read_media_file", [](CommandContext& ctx) -> Outcome {
        auto dir = media_dir(ctx.app.data_dir);
        if (!dir) return Outcome::error(dir.error());
        // The path comes from the page, so it is resolved against the media folder, and only the
        // resolved path is opened.
        auto path = resolve_media_path(dir.value(), text_arg(ctx, "path"));
        if (!path) return Outcome::error(path.error());
        auto bytes = read_whole_file(path.value());
        if (!bytes) return Outcome::error("read file: " + bytes.error());
        // Answered as base64 text, which write_media_file accepts back as its data.
        return Outcome::of(base64_encode(bytes.value()));
    });
    d.set_body("delete_media_file", [](CommandContext& ctx) -> Outcome {
        auto dir = media_dir(ctx.app.data_dir);
        if (!dir) return Outcome::error(dir.error());
        // The same resolving step as for reading, so both commands accept the same paths.
        auto path = resolve_media_path(dir.value(), text_arg(ctx, "path"));
        if (!path) return Outcome::error(path.error());
        // unlink, not remove: the media folder itself or a subfolder is never deleted.
        if (::unlink(path.value().c_str()) != 0) return Outcome::error("delete file: " + os_error_text(errno));
        return Outcome::of(nullptr);
    });
}

void register_compression(Dispatcher& d) {
    d.set_body("compress_bytes", [](CommandContext& ctx) -> Outcome {
        auto data = data_arg(ctx);
        if (!data) return Outcome::error(data.error());
        std::uint64_t level = ctx.args.has("level") ? ctx.args["level"].get<std::uint64_t>() : 6;
        // Capped while still 64 bits wide, so a huge number cannot turn into something else in the
        // cast to int: 12 becomes 9, and so does 5000000000. A missing level means 6.
        if (level > 9) level = 9;
        auto gz = gzip_compress(data.value(), static_cast<int>(level));
        if (!gz) return Outcome::error(gz.error());
        // Takes the compressed bytes together with the size before compression. The fields set
        // below then name the result as gzip, whatever the description put there.
        ProcessedMedia m = describe_stored(gz.value(), data.value().size());
        m.mime_type = "application/gzip";
        m.file_ext = "gz";
        m.compression = "gzip";
        return Outcome::of(to_json(m));
    });
    d.set_body("decompress_bytes", [](CommandContext& ctx) -> Outcome {
        auto data = data_arg(ctx);
        if (!data) return Outcome::error(data.error());
        auto out = gzip_decompress(data.value());
        if (!out) return Outcome::error("gzip decompress: " + out.error());
        // The unpacked bytes may not be valid text, so they are answered as base64.
        return Outcome::of(base64_encode(out.value()));
    });
    d.set_body("checksum_bytes", [](CommandContext& ctx) -> Outcome {
        auto data = data_arg(ctx);
        if (!data) return Outcome::error(data.error());
        // Taken over the decoded bytes, not their base64 text, so the same content gives the same
        // digest in either form.
        return Outcome::of(sha256_hex(data.value()));
    });
}

}  // namespace

// The bodies capture nothing and reach the application through the context at call time, so this
// can run before the window or the restart hooks are set.
void register_service_commands(Dispatcher& d) {
    register_kiosk(d);
    register_saving(d);
    register_media(d);
    register_compression(d);
    register_page_storage_commands(d);
    register_staff_lock_command(d);
}

}  // namespace qm
