#include "lib/run.h"

#include "config/app_config.h"
#include "db_crypto/custody.h"
#include "host/core_plugins.h"
#include "host/gtk_transport.h"
#include "host/http_transport.h"
#include "host/fs_plugin.h"
#include "host/opener_plugin.h"
#include "host/window_plugin.h"
#include "lib/app.h"
#include "lib/commands.h"
#include "lib/exit_signal.h"
#include "lib/kiosk_flag.h"
#include "ai/ai_commands.h"
#include "lib/lan_server.h"
#include "lib/services/dialog_plugin.h"
#include "lib/services/kiosk.h"
#include "lib/services/services.h"
#include "lib/services/window_services.h"
#include "lib/setup.h"
#include "lib/text.h"
#include "platform/device_facts.h"
#include "platform/notifications.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "sql/lib/plugin.h"
#include "scale/scale.h"
#include "sync_apply/commands.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qm {

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--serve") {
            o.serve = true;
        } else if (a == "--port" && i + 1 < argc) {
            std::string v = argv[++i];
            std::size_t used = 0;
            int p = -1;
            try {
                p = std::stoi(v, &used);
            } catch (...) {
            }
            if (used != v.size() || p < 0 || p > 65535) throw std::invalid_argument("--port needs a number from 0 to 65535");
            o.port = p;
        } else if (a == "--smoke-test") {
            o.smoke_test = true;
        } else {
            throw std::invalid_argument("usage: quillmer [--serve [--port N]]");
        }
    }
    return o;
}

int app_entry(int argc, char** argv, host::AssetTable assets) {
    Options options;
    try {
        options = parse_options(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    if (auto dir = platform::app_data_dir()) apply_kiosk_flag(*dir);
    return run(argc, argv, options, assets);
}

namespace {

// Where a restart the program makes itself under --serve comes back: the
// port and launch token of the run that restarted, handed to the new start
// in its environment (readable by this user only, as the printed address
// is) and taken out of it at once, so nothing the program starts inherits it.
constexpr const char* kServeResumeVar = "QUILLMER_SERVE_RESUME";

struct ServeResume {
    int port = 0;
    std::string token;
};

ServeResume take_serve_resume() {
    ServeResume out;
    const char* text = std::getenv(kServeResumeVar);
    if (text != nullptr) {
        const std::string value = text;
        const auto blank = value.find(' ');
        char* end = nullptr;
        const long port = std::strtol(value.c_str(), &end, 10);
        if (blank != std::string::npos && end == value.c_str() + blank && port > 0 && port < 65536 &&
            value.size() - blank - 1 == 64) {
            out.port = static_cast<int>(port);
            out.token = value.substr(blank + 1);
        }
    }
    ::unsetenv(kServeResumeVar);
    return out;
}

// Registrations collected before the application is built, in order.
struct Builder {
    std::vector<std::unique_ptr<host::Plugin>> plugins;
};

}  // namespace



int run(int argc, char** argv, const Options& options, host::AssetTable assets) {
    // Kept before the display takes its own options out of argv.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto data_dir = platform::app_data_dir();
    if (!data_dir) {
        std::cerr << "cannot find a folder for the application data (set HOME or QUILLMER_DATA_DIR)\n";
        return 1;
    }
    // The shop's files are the user's alone: the folder is made owner-only, or closed to others when found open.
    if (auto err = platform::prepare_app_data_dir(*data_dir))
        std::cerr << "cannot make the data folder " << data_dir->string() << " owner-only: " << *err << "\n";
    platform::InstanceLock lock(*data_dir);
    if (!lock.held()) {
        std::cerr << "Quillmer is already running with the data folder " << data_dir->string() << "\n";
        return 1;
    }

    // The display decides the transport before any worker thread exists.
    const bool window = !options.serve && host::GtkTransport::init_display(&argc, &argv);
    if (!window) {
        // In serve mode the main thread alone waits for the signals (see
        // exit_signal.h), so every thread started from here on keeps them
        // blocked; threads the libraries started before now hand them on.
        if (!install_exit_signals()) {
            std::cerr << "cannot set up the signal handling: " << os_error_text(errno) << "\n";
            return 1;
        }
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }

    // 1-2. Change-notice channel (its first receiver is dropped at once) and
    // the local-network server's state.
    auto [sender, first_receiver] = Broadcast<ChangeNotice>::channel(kChangeChannelCapacity);
    { auto dropped = std::move(first_receiver); }
    auto server_state = std::make_shared<ServerState>(std::make_shared<AuthState>(), sender);

    // 3-4. The application builder, states, plugins, handlers, dispatcher.
    App app;
    app.data_dir = *data_dir;
    app.args = std::move(args);
    app.states.manage<ServerState>(server_state);
    app.states.manage<AiState>(std::make_shared<AiState>());
    app.states.manage<ScaleState>(std::make_shared<ScaleState>());
    Builder builder;
    auto recording_opener = std::make_shared<host::RecordingOpener>();
    builder.plugins.push_back(std::make_unique<host::OpenerPlugin>([window, recording_opener](const std::string& url) {
        return window ? host::open_with_system_handler(url) : recording_opener->open(url);
    }));
    builder.plugins.push_back(std::make_unique<DialogPlugin>([&app] { return app.windows; }));
    builder.plugins.push_back(std::make_unique<host::FsPlugin>([logs = *data_dir / "logs"] {
        return std::optional<std::filesystem::path>(logs);
    }));
    builder.plugins.push_back(std::make_unique<NotificationPlugin>(window ? NotificationPlugin::desktop()
                                                                          : NotificationPlugin::recording()));
    builder.plugins.push_back(std::make_unique<sql::SqlPlugin>(app));
    builder.plugins.push_back(std::make_unique<platform::DeviceInfoPlugin>(platform::DeviceFactsRoots{"/", *data_dir}));

    // 5. The configuration, on its own 8 MiB thread.
    AppContext context = build_context_on_config_thread(assets);
    app.context = &context;

    // 6. Build the application and run the event loop.
    host::Bridge bridge(context.grants);
    app.bridge = &bridge;
    for (auto& p : builder.plugins) bridge.register_plugin(std::move(p));
    bridge.register_plugin(std::make_unique<host::AppPlugin>(context));
    bridge.register_plugin(std::make_unique<host::EventPlugin>(bridge));
    bridge.register_plugin(std::make_unique<PathPlugin>());
    for (const char* name : {"image", "menu", "resources", "tray"})
        bridge.register_plugin(std::make_unique<host::PendingPlugin>(name));
    auto window_plugin = std::make_unique<host::WindowPlugin>();
    host::WindowPlugin* window_controls = window_plugin.get();
    bridge.register_plugin(std::move(window_plugin));
    // The assistant's window, once closed, can be opened again.
    std::vector<host::RecreatableWindow> recreatable;
    for (const auto& def : context.windows)
        if (def.label == "ivra") recreatable.push_back({def.label, def.url});
    auto webview_plugin = std::make_unique<host::WebviewPlugin>(bridge, std::move(recreatable), host::kSchemeOrigin);
    host::WebviewPlugin* window_maker = webview_plugin.get();
    bridge.register_plugin(std::move(webview_plugin));

    Runtime runtime;
    app.runtime = &runtime;
    Dispatcher dispatcher(app);
    register_core_commands(dispatcher);
    register_custody_commands(dispatcher, app);
    register_service_commands(dispatcher);
    register_scale_commands(dispatcher);
    register_lan_commands(dispatcher);
    register_sync_commands(dispatcher);
    register_ai_commands(dispatcher);
    bridge.set_invoke_handler([&dispatcher](host::Call& call) { return dispatcher.handle(call); });
    // Counters find their server from the program's start, before any page opens.
    start_lan_server_at_launch(dispatcher, *data_dir);

    int code = 0;
    if (window) {
        host::GtkTransport gtk(bridge, context, *data_dir, [&context] {
            return content_security_policy(false, PolicyOrigins{"", "", ""}, context.assets.hashes());
        });
        app.request_exit = [&gtk](int c) { gtk.request_exit(c); };
        app.windows = gtk.window_services();
        window_controls->set_controls(gtk.window_controls());
        window_maker->set_controls(gtk.window_controls());
        app.request_relaunch = [&gtk] { gtk.request_relaunch(); };
        app.schedule_restart = [&gtk]() -> std::optional<std::string> {
            gtk.request_relaunch();
            return std::nullopt;
        };
        gtk.set_window_event_handler(
            [&app](const std::string& label, const std::string& event) {
                if (window_event_ends_program(label, event) && app.request_exit) app.request_exit(0);
            });
        if (options.smoke_test) gtk.enable_smoke_test();
        gtk.create_windows();
        if (auto err = app_setup(app, bridge, context)) {
            std::cerr << "Failed to setup app: " << *err << "\n";
            return 101;  // as any start that cannot finish
        }
        code = gtk.run();
        scale::shutdown(app.states.get<ScaleState>());
        if (gtk.relaunch_requested()) {
            // The windows close cleanly; the plugins' exit handling is skipped
            // on this path, as callers finish their own work first.
            gtk.close_windows();
            relaunch_process(app.args, app.data_dir);
        }
        bridge.exit();
        runtime.stop();
        return code;
    }

    if (auto err = app_setup(app, bridge, context)) {
        std::cerr << "Failed to setup app: " << *err << "\n";
        return 101;  // as any start that cannot finish
    }
    const char* dialog = std::getenv("QUILLMER_SAVE_DIALOG");
    const char* script = std::getenv("QUILLMER_DIALOG_SCRIPT");
    app.windows = std::make_shared<RecordingWindowServices>(dialog != nullptr && std::string(dialog) == "cancel",
                                                            script != nullptr ? std::filesystem::path(script)
                                                                              : std::filesystem::path());
    const ServeResume resume = take_serve_resume();
    host::HttpTransport http(
        bridge, context.assets,
        [&context](const std::string& origin) {
            const std::string https = "https" + origin.substr(4);
            return content_security_policy(false, PolicyOrigins{origin, https, origin}, context.assets.hashes());
        },
        resume.token);
    // A restart comes back on the port its pages are open on; a port asked
    // for is never given up for another.
    const int port = options.port != 0 ? options.port : resume.port;
    bool listening = http.start(port);
    if (!listening && options.port == 0 && port != 0) {
        std::cerr << "cannot listen on 127.0.0.1:" << port << " again (" << http.failure()
                  << "); serving on another port\n";
        listening = http.start(0);
    }
    if (!listening) {
        // Never beside another instance: a port that is taken ends this start.
        std::cerr << "cannot listen on 127.0.0.1:" << port << ": " << http.failure()
                  << ". Close that program, or choose another port with --port.\n";
        return 1;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    app.request_exit = [](int) { kill(getpid(), SIGTERM); };
    // The restart waits for the loop below, so that the call asking for it
    // is still answered.
    std::atomic<bool> restart{false};
    app.schedule_restart = [&restart]() -> std::optional<std::string> {
        restart.store(true);
        if (kill(getpid(), SIGTERM) != 0) return os_error_text(errno);
        return std::nullopt;
    };
    std::cout << "Serving " << http.launch_url() << std::endl;
    // Unblocked here only, so a signal sent while the program started (kept
    // pending till now) or from now on reaches a handler on some thread.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    wait_for_exit_signal();
    scale::shutdown(app.states.get<ScaleState>());
    // Transactions are rolled back and databases closed before waiting for
    // the connections to drain: nothing durable depends on the latter.
    bridge.exit();
    http.stop();
    runtime.stop();
    if (restart.load()) {
        const std::string resume_value = std::to_string(http.port()) + " " + http.token();
        ::setenv(kServeResumeVar, resume_value.c_str(), 1);
        relaunch_process(app.args, app.data_dir);
    }
    return code;
}

}  // namespace qm
