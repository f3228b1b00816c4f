#pragma once
// What the native services need from the windows: the save dialog and
// printing a window's page to PDF. The desktop window implements it with
// GTK and WebKitGTK; the loopback server and the tests use the recording
// stand-in below.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// A channel for one message. The receiver learns when every sender is gone
// without sending, so a reply closure that is discarded never leaves a
// waiter hanging.
template <typename T>
class OneShot {
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        std::optional<T> value;
        bool closed = false;
    };
    // Closes the channel when the last sender copy goes away.
    struct Closer {
        std::shared_ptr<Shared> s;
        ~Closer() {
            {
                std::lock_guard lock(s->m);
                s->closed = true;
            }
            s->cv.notify_all();
        }
    };

public:
    class Sender {
    public:
        // Sends once; later sends are dropped.
        void send(T value) const {
            auto& s = closer_->s;
            {
                std::lock_guard lock(s->m);
                if (s->value || s->closed) return;
                s->value = std::move(value);
            }
            s->cv.notify_all();
        }

    private:
        friend class OneShot;
        explicit Sender(std::shared_ptr<Shared> s) : closer_(new Closer{std::move(s)}) {}
        std::shared_ptr<Closer> closer_;
    };

    class Receiver {
    public:
        // The message, or nothing when the channel closed without one.
        std::optional<T> wait() {
            std::unique_lock lock(s_->m);
            s_->cv.wait(lock, [&] { return s_->value.has_value() || s_->closed; });
            return std::move(s_->value);
        }

    private:
        friend class OneShot;
        explicit Receiver(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
        std::shared_ptr<Shared> s_;
    };

    static std::pair<Sender, Receiver> channel() {
        auto s = std::make_shared<Shared>();
        return {Sender(s), Receiver(s)};
    }
};

struct SaveDialogAnswer {
    enum class Kind { Chosen, Cancelled, NotAPath };
    Kind kind = Kind::Cancelled;
    std::filesystem::path path;  // for Chosen
};

// The file dialogs of the dialog plugin: one file, several files, a folder,
// or a place to save.
struct FileDialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct FileDialogRequest {
    enum class Mode { OpenFile, OpenFolder, Save };
    Mode mode = Mode::OpenFile;
    bool multiple = false;
    std::string title;
    std::string default_path;  // a folder, or (for Save) a file name or full path
    std::vector<FileDialogFilter> filters;
};

// Cancelled: no paths. Chosen: one or more local paths.
struct FileDialogAnswer {
    std::vector<std::string> paths;
};

// The outcome of a print: nothing on success, else the error text.
using PrintOutcome = std::optional<std::string>;

class WindowServices {
public:
    virtual ~WindowServices() = default;

    // Opens the save dialog over `window` with `filename` proposed as it is;
    // answers through `reply` once the user has chosen or cancelled.
    virtual void save_dialog(const std::string& window, const std::string& filename,
                             OneShot<SaveDialogAnswer>::Sender reply) = 0;

    // Shows an open or save dialog over `window`; answers through `reply`
    // once the user has chosen (the paths) or cancelled (no paths).
    virtual void file_dialog(const std::string& window, const FileDialogRequest& request,
                             OneShot<FileDialogAnswer>::Sender reply) = 0;

    // Prints the current page of `window` to a PDF file at `path` and then
    // replies. Answers an error text at once when it cannot reach that
    // window's web view at all.
    virtual std::optional<std::string> print_to_pdf(const std::string& window, const std::filesystem::path& path,
                                                    OneShot<PrintOutcome>::Sender reply) = 0;
};

// The stand-in where there is no window: the save dialog "chooses" the
// proposed name inside the Downloads folder (or cancels, when asked to),
// and printing never completes because there is no page to print.
// The file dialogs follow a script: a file named by QUILLMER_DIALOG_SCRIPT
// (tests write it) whose first line answers the next dialog and is then
// removed. A line is "cancel", a path, or a JSON array of paths. With no
// script, or an empty one, every file dialog is cancelled.
class RecordingWindowServices : public WindowServices {
public:
    struct Request {
        std::string what;  // "save_dialog" or "print_to_pdf"
        std::string window;
        std::string detail;  // the proposed name, or the PDF path
    };

    // `cancel` makes every dialog answer as cancelled (for tests; the
    // loopback server takes it from QUILLMER_SAVE_DIALOG=cancel).
    explicit RecordingWindowServices(bool cancel = false, std::filesystem::path script = {})
        : cancel_(cancel), script_(std::move(script)) {}

    void save_dialog(const std::string& window, const std::string& filename,
                     OneShot<SaveDialogAnswer>::Sender reply) override;
    void file_dialog(const std::string& window, const FileDialogRequest& request,
                     OneShot<FileDialogAnswer>::Sender reply) override;
    std::optional<std::string> print_to_pdf(const std::string& window, const std::filesystem::path& path,
                                            OneShot<PrintOutcome>::Sender reply) override;

    std::vector<Request> requests() const;

private:
    bool cancel_;
    std::filesystem::path script_;
    mutable std::mutex m_;
    std::vector<Request> requests_;
};

}  // namespace qm
