/*
 * Answers the page's calls for file dialogs and for a few known folders. A dialog call is checked
 * and turned into a FileDialogRequest, handed to the window services with the sending end of a
 * one-shot channel, and answered from a detached thread that waits on the other end. Paths picked
 * in save and folder dialogs are also remembered for later commands. Folder lookups need no window
 * and are answered at once.
 */
#include "lib/services/dialog_plugin.h"

#include "lib/services/save_target.h"
#include "lib/services/window_services.h"
#include "platform/paths.h"

#include <cstdlib>
#include <thread>

namespace qm {

namespace {

using host::Json;

// Reads the dialog's options; an error text when one has the wrong type.
std::optional<std::string> read_options(const Json& payload, FileDialogRequest& out) {
    // Missing or null options are no error: the request keeps its defaults.
    if (!payload.is_object() || !payload.contains("options") || payload["options"].is_null()) return std::nullopt;
    const Json& o = payload["options"];
    if (!o.is_object()) return "invalid args `options` for the dialog: expected an object";
    // Both helpers treat a missing or null key as not given and leave the target alone; false
    // means the wrong type. The key is tested before the const lookup, which must not be used on
    // an absent key.
    auto text = [&](const char* key, std::string& into) -> bool {
        if (!o.contains(key) || o[key].is_null()) return true;
        if (!o[key].is_string()) return false;
        into = o[key].get<std::string>();
        return true;
    };
    auto flag = [&](const char* key, bool& into) -> bool {
        if (!o.contains(key) || o[key].is_null()) return true;
        if (!o[key].is_boolean()) return false;
        into = o[key].get<bool>();
        return true;
    };
    if (!text("title", out.title)) return "invalid args `title` for the dialog: expected a string";
    if (!text("defaultPath", out.default_path)) return "invalid args `defaultPath` for the dialog: expected a string";
    if (!flag("multiple", out.multiple)) return "invalid args `multiple` for the dialog: expected a boolean";
    bool directory = false;
    if (!flag("directory", directory)) return "invalid args `directory` for the dialog: expected a boolean";
    // Depends on the caller having set the mode already. A save request keeps its mode even with
    // `directory` true, though the type is still checked.
    if (directory && out.mode == FileDialogRequest::Mode::OpenFile) out.mode = FileDialogRequest::Mode::OpenFolder;
    if (o.contains("filters") && !o["filters"].is_null()) {
        if (!o["filters"].is_array()) return "invalid args `filters` for the dialog: expected a list";
        for (const auto& f : o["filters"]) {
            if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
                !f["extensions"].is_array())
                return "invalid args `filters` for the dialog: expected {name, extensions}";
            // Extensions are passed on as given. A fault in a later filter leaves earlier ones in
            // `out`, so the caller must drop the request on error.
            FileDialogFilter filter{f["name"].get<std::string>(), {}};
            for (const auto& e : f["extensions"]) {
                if (!e.is_string()) return "invalid args `filters` for the dialog: an extension is not a string";
                filter.extensions.push_back(e.get<std::string>());
            }
            out.filters.push_back(std::move(filter));
        }
    }
    return std::nullopt;
}

}  // namespace

void DialogPlugin::handle(std::string_view command, host::Call call) {
    auto responder = call.responder;
    if (command != "open" && command != "save") {
        responder->reject("command plugin:dialog|" + std::string(command) + " is not available yet");
        return;
    }
    FileDialogRequest request;
    request.mode = command == "save" ? FileDialogRequest::Mode::Save : FileDialogRequest::Mode::OpenFile;
    // read_options takes a payload that is no object as having no options, so raw bytes have to be
    // refused here.
    if (call.payload.is_bytes) return responder->reject("invalid args for the dialog: expected an object");
    if (auto err = read_options(call.payload.json, request)) return responder->reject(*err);
    // Done after the options are read, so that a save call with `multiple` true is still answered
    // with one path and not a list.
    if (request.mode == FileDialogRequest::Mode::Save) request.multiple = false;
    // Fetched per call and held in a local, since the services can be absent.
    auto windows = windows_();
    if (!windows) return responder->reject("Dialog error: there is no window to show it in");
    auto [reply, answer] = OneShot<FileDialogAnswer>::channel();
    windows->file_dialog(call.window, request, std::move(reply));
    // The user may take minutes: the wait holds a thread of its own, never the bridge.
    const bool saving = request.mode == FileDialogRequest::Mode::Save;
    const bool folder = request.mode == FileDialogRequest::Mode::OpenFolder;
    // The thread gets its own copies and the moved channel end, because handle may return long
    // before the user answers. Nothing in here may refer to `call` or `request`.
    std::thread([responder, saving, folder, multiple = request.multiple, answer = std::move(answer)]() mutable {
        auto got = answer.wait();
        // No answer and an answer without paths both resolve to null; a cancelled dialog is not an
        // error.
        if (!got || got->paths.empty()) return responder->resolve(nullptr);
        // The save dialog asked the user before answering a file that is
        // there: a command that replaces only confirmed files takes its word.
        if (saving) remember_save_dialog_answer(got->paths.front());
        // A folder the user chose may be made by the commands that use it.
        if (folder)
            for (const auto& p : got->paths) remember_folder_dialog_answer(p);
        // Reached only after the paths are remembered, so a command the page sends on receiving
        // the answer finds them recorded.
        if (!multiple) return responder->resolve(Json(got->paths.front()));
        // With `multiple`, even a single pick is sent as a list of one.
        Json list = Json::array();
        for (auto& p : got->paths) list.push_back(p);
        responder->resolve(std::move(list));
    }).detach();
}

void PathPlugin::handle(std::string_view command, host::Call call) {
    auto& r = *call.responder;
    if (command != "resolve_directory") {
        r.reject("command plugin:path|" + std::string(command) + " is not available yet");
        return;
    }
    const Json& p = call.payload.json;
    if (call.payload.is_bytes || !p.is_object() || !p.contains("directory") || !p["directory"].is_string())
        return r.reject("invalid args `directory` for command `resolve_directory`: expected a string");
    // A name outside the three below is rejected as not available, while a known one whose folder
    // cannot be found leaves `dir` empty and ends in "unknown path".
    const std::string which = p["directory"].get<std::string>();
    std::optional<std::filesystem::path> dir;
    if (which == "Desktop") {
        dir = platform::user_dir("DESKTOP");
    } else if (which == "AppLog") {
        // The daily log files' folder, the one the fs commands are confined to.
        if (auto data = platform::app_data_dir()) dir = *data / "logs";
    } else if (which == "Home") {
        const char* home = std::getenv("HOME");
        // An unset and an empty HOME count alike as not found.
        if (home != nullptr && *home != '\0') dir = std::filesystem::path(home);
    } else {
        return r.reject("command plugin:path|resolve_directory " + which + " is not available yet");
    }
    if (!dir) return r.reject("unknown path");
    r.resolve(Json(dir->string()));
}

}  // namespace qm
