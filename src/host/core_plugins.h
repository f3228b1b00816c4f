#pragma once
// The framework command groups that the host itself answers, and a stand-in
// for groups whose commands are granted but not built yet.
#include "host/bridge.h"

#include <string>

namespace qm {
struct AppContext;
}

namespace qm::host {

// "plugin:app|…": the package information.
class AppPlugin : public Plugin {
public:
    explicit AppPlugin(const AppContext& context) : context_(context) {}
    std::string name() const override { return "app"; }
    void handle(std::string_view command, Call call) override;

private:
    const AppContext& context_;
};

// "plugin:event|…": events sent by one page to the windows.
class EventPlugin : public Plugin {
public:
    explicit EventPlugin(Bridge& bridge) : bridge_(bridge) {}
    std::string name() const override { return "event"; }
    void handle(std::string_view command, Call call) override;

private:
    Bridge& bridge_;
};

// A granted group whose bodies are not built yet: every call is answered
// "command {name} is not available yet".
class PendingPlugin : public Plugin {
public:
    explicit PendingPlugin(std::string name) : name_(std::move(name)) {}
    std::string name() const override { return name_; }
    void handle(std::string_view command, Call call) override;

private:
    std::string name_;
};

inline constexpr const char* kHostVersion = "1.0.0";

}  // namespace qm::host
