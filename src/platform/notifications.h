#pragma once
// "plugin:notification|…": system notifications. In the window they go to
// the desktop's notification service through notify-send (libnotify's
// tool, which speaks the service's D-Bus protocol); without that tool the
// plugin says notifications are unavailable instead of pretending. Under
// --serve and in tests a recording stand-in keeps what would be shown.
#include "host/bridge.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qm {

struct SystemNotice {
    std::string title;
    std::string body;
};

class NotificationPlugin : public host::Plugin {
public:
    // `post` shows one notice; the error text when it could not. `available`
    // says whether posting can work at all.
    using Post = std::function<std::optional<std::string>(const SystemNotice&)>;
    NotificationPlugin(std::function<bool()> available, Post post) : available_(std::move(available)), post_(std::move(post)) {}
    std::string name() const override { return "notification"; }
    void handle(std::string_view command, host::Call call) override;

    // The window's backend: notify-send when it is on the PATH.
    static NotificationPlugin desktop();
    // The stand-in: every notice is kept and answered by "get_active".
    static NotificationPlugin recording();

private:
    std::function<bool()> available_;
    Post post_;
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<SystemNotice>> shown_ = std::make_shared<std::vector<SystemNotice>>();
    bool recording_ = false;
};

// The program's path on PATH, if any.
std::optional<std::string> find_on_path(const std::string& program);

}  // namespace qm
