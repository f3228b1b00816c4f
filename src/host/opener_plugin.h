#pragma once
// "plugin:opener|open_url": hands an address to the system's default handler,
// within the group's scope (mailto:, tel:, http://, https://).
// "plugin:opener|reveal_item_in_dir": opens the folder of a file that one of
// our own save commands wrote, and no other.
#include "host/bridge.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qm::host {

class OpenerPlugin : public Plugin {
public:
    // `open` does the opening; false when it could not be started.
    explicit OpenerPlugin(std::function<bool(const std::string& url)> open) : open_(std::move(open)) {}
    std::string name() const override { return "opener"; }
    void handle(std::string_view command, Call call) override;

private:
    void reveal(Call& call);
    std::function<bool(const std::string&)> open_;
};

// The save commands remember each path they answer; only those may be revealed.
void remember_saved_file(const std::string& path);
bool is_saved_file(const std::string& path);

// Starts xdg-open with the address as its only argument (no shell involved).
bool open_with_system_handler(const std::string& url);

// Stand-in for the loopback server and tests: remembers what it was asked to
// open instead of opening it.
class RecordingOpener {
public:
    bool open(const std::string& url);
    std::vector<std::string> opened() const;

private:
    mutable std::mutex m_;
    std::vector<std::string> opened_;
};

}  // namespace qm::host
