#include "lib/services/window_services.h"

#include "lib/services/save_files.h"
#include "platform/paths.h"

namespace qm {

void RecordingWindowServices::save_dialog(const std::string& window, const std::string& filename,
                                          OneShot<SaveDialogAnswer>::Sender reply) {
    {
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
    std::error_code ec;
    std::filesystem::create_directories(*downloads, ec);
    reply.send(SaveDialogAnswer{SaveDialogAnswer::Kind::Chosen, *downloads / *name});
}

std::optional<std::string> RecordingWindowServices::print_to_pdf(const std::string& window,
                                                                 const std::filesystem::path& path,
                                                                 OneShot<PrintOutcome>::Sender reply) {
    std::lock_guard lock(m_);
    requests_.push_back({"print_to_pdf", window, path.string()});
    // No page to print: the reply is dropped unsent.
    (void)reply;
    return std::nullopt;
}

std::vector<RecordingWindowServices::Request> RecordingWindowServices::requests() const {
    std::lock_guard lock(m_);
    return requests_;
}

}  // namespace qm
