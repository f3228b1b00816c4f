/*
 * Answers save, file and print requests without showing a window, and keeps a list of what was
 * asked. Each request is first appended to one list under the mutex, then answered on the calling
 * thread through its one-shot sender, so the receiver finds the answer waiting. Save answers come
 * from the proposed name and the Downloads folder, file answers from the next line of a script
 * file, and a print gets no outcome at all. requests() hands out a copy of the list taken under
 * the same lock.
 */
#include "lib/services/window_services.h"

#include "lib/services/save_files.h"
#include "platform/paths.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace qm {

void RecordingWindowServices::save_dialog(const std::string& window, const std::string& filename,
                                          OneShot<SaveDialogAnswer>::Sender reply) {
    {
        // The lock covers only the recording, so no waiter is woken while it is held.
        std::lock_guard lock(m_);
        requests_.push_back({"save_dialog", window, filename});
    }
    if (cancel_) {
        reply.send(SaveDialogAnswer{SaveDialogAnswer::Kind::Cancelled, {}});
        return;
    }
    // What a user accepting the proposal in Downloads would get; a name that
    // cannot stand there as it is gives nothing usable.
    auto name = sanitize_save_filename(filename);
    auto downloads = platform::user_dir("DOWNLOAD");
    if (!name || !downloads) {
        reply.send(SaveDialogAnswer{SaveDialogAnswer::Kind::NotAPath, {}});
        return;
    }
    (void)platform::create_private_dirs(*downloads);
    reply.send(SaveDialogAnswer{SaveDialogAnswer::Kind::Chosen, *downloads / *name});
}

namespace {

// Takes the first line of the script file and writes the rest back.
std::string next_script_line(const std::filesystem::path& script) {
    std::ifstream in(script);
    if (!in) return "";
    // The remainder is read into memory before the file is reopened, because opening with trunc
    // empties it. A file holding "a" and "b" on two lines returns "a" and keeps "b".
    std::string first;
    std::getline(in, first);
    std::ostringstream rest;
    rest << in.rdbuf();
    in.close();
    std::ofstream out(script, std::ios::trunc);
    out << rest.str();
    return first;
}

const char* mode_name(FileDialogRequest::Mode mode) {
    switch (mode) {
        case FileDialogRequest::Mode::OpenFile: return "open_file";
        case FileDialogRequest::Mode::OpenFolder: return "open_folder";
        case FileDialogRequest::Mode::Save: return "save";
    }
    return "";
}

}  // namespace

void RecordingWindowServices::file_dialog(const std::string& window, const FileDialogRequest& request,
                                          OneShot<FileDialogAnswer>::Sender reply) {
    std::string line;
    {
        std::lock_guard lock(m_);
        requests_.push_back({mode_name(request.mode), window, request.title});
        // Reading and rewriting the script under the lock keeps two dialogs on different threads
        // from taking the same line. In cancel mode no line is used up.
        if (!cancel_ && !script_.empty()) line = next_script_line(script_);
    }
    FileDialogAnswer answer;
    if (!line.empty() && line != "cancel") {
        if (line.front() == '[') {
            // With exceptions off, malformed JSON yields a value that is not an array, so the
            // answer stays empty, just like a cancel. Entries that are not strings are skipped:
            // ["/a", 3] gives only "/a".
            auto list = nlohmann::json::parse(line, nullptr, false);
            if (list.is_array())
                for (const auto& p : list)
                    if (p.is_string()) answer.paths.push_back(p.get<std::string>());
        } else {
            answer.paths.push_back(line);
        }
    }
    reply.send(std::move(answer));
}

std::optional<std::string> RecordingWindowServices::print_to_pdf(const std::string& window,
                                                                 const std::filesystem::path& path,
                                                                 OneShot<PrintOutcome>::Sender reply) {
    std::lock_guard lock(m_);
    requests_.push_back({"print_to_pdf", window, path.string()});
    // No page to print: the reply is dropped unsent.
    (void)reply;
    // nullopt means no immediate error. Once the last sender copy is gone, the receiver's wait()
    // ends with nothing.
    return std::nullopt;
}

std::vector<RecordingWindowServices::Request> RecordingWindowServices::requests() const {
    std::lock_guard lock(m_);
    return requests_;
}

}  // namespace qm
