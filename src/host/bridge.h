#pragma once
// The core that routes every call from a page: "plugin:<group>|<command>" names
// to the plugin registry (after the permission grants are checked), every other
// name to the program's command dispatcher. Both transports feed it the same way.
#include "host/call.h"
#include "host/grants.h"

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qm::host {

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    // Handles one granted command of this plugin; must answer call.responder.
    virtual void handle(std::string_view command, Call call) = 0;
    // Runs once when the application exits, in registration order.
    virtual void on_exit() {}
};

class Bridge {
public:
    // Takes the call when it knows the name; false means "not found".
    using InvokeHandler = std::function<bool(Call& call)>;
    using Subscriber = std::function<void(const std::string& event, const Json& payload)>;

    explicit Bridge(Grants grants);

    void register_plugin(std::unique_ptr<Plugin> plugin);
    Plugin* plugin(std::string_view name) const;
    void set_invoke_handler(InvokeHandler handler);
    const Grants& grants() const { return grants_; }

    // Routes one call; the responder is answered exactly once, now or later.
    void call(Call call);

    // Events. Each transport subscribes once per window it carries.
    int subscribe(const std::string& window, Subscriber subscriber);
    void unsubscribe(int id);
    void emit(const std::string& event, const Json& payload);
    void emit_to(const std::string& window, const std::string& event, const Json& payload);

    // Delivers the exit event to every plugin, once.
    void exit();

private:
    struct Sub {
        int id;
        std::string window;
        Subscriber fn;
    };
    void deliver(const std::string* window, const std::string& event, const Json& payload);

    Grants grants_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::map<std::string, Plugin*, std::less<>> by_name_;
    InvokeHandler invoke_handler_;

    std::mutex subs_mutex_;
    std::vector<Sub> subs_;
    int next_sub_ = 1;
    std::once_flag exit_once_;
};

// Splits "plugin:group|command"; false when the name does not have that form.
bool split_plugin_name(std::string_view name, std::string_view& group, std::string_view& command);

}  // namespace qm::host
