/*
 * Two threads share the work. The test's thread starts the daemon, reads its address and then
 * looks into the store through the public methods; a detached thread holds the service's own
 * connection and answers D-Bus calls from a GLib loop. `get` comes back only once the service name
 * has been requested, so a client can call straight away. Calls reach one handler that picks the
 * branch by interface and method name, and property reads reach another. Both threads touch the
 * item map, which is why it sits behind a mutex.
 */
#pragma once
// A small Secret Service (org.freedesktop.secrets) on a private session bus,
// enough for libsecret's password calls: plain sessions, one "default"
// collection, items with attributes, search, create-or-replace and reads.
// The bus is a dbus-daemon of our own, started once per test process and
// pointed to by DBUS_SESSION_BUS_ADDRESS, so the real desktop keyring is
// never touched.
#include <gio/gio.h>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qm::testing {

// Obtained through `get` only. Once started, the object is kept until the process ends, because
// the detached thread and the registered D-Bus objects hold a plain pointer to it.
class FakeSecretService {
public:
    // The process-wide instance; nullptr when no dbus-daemon can be started.
    static FakeSecretService* get() {
        // Set up once, on the first call, and a failure is remembered too: later calls return
        // nullptr again without another try at starting the daemon.
        static FakeSecretService* instance = [] {
            auto* s = new FakeSecretService();
            if (!s->start()) {
                delete s;
                // The cast gives both returns of the lambda the same type, which its deduced
                // return type needs.
                return static_cast<FakeSecretService*>(nullptr);
            }
            return s;
        }();
        return instance;
    }

    // Forgets every item (each test starts from an empty keyring).
    void clear() {
        std::lock_guard lock(mutex_);
        // The counters for items and sessions run on, so a path handed out before the clear is not
        // given to another item later: after i5 comes i6, not i1.
        items_.clear();
    }

    std::size_t item_count() {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

    // The secret of the item whose attributes include these, if any.
    std::optional<std::string> find(const std::map<std::string, std::string>& attributes) {
        // Returns a copy of the secret, so the caller may use it after the lock is released. If
        // several items match, the one whose path sorts first wins.
        std::lock_guard lock(mutex_);
        for (auto& [path, item] : items_)
            if (matches(item.attributes, attributes)) return item.secret;
        return std::nullopt;
    }

private:
    // The attributes are what an item is found and replaced by. The secret is kept as raw bytes
    // with a length, not as a C string.
    struct Item {
        std::string label;
        std::map<std::string, std::string> attributes;
        std::string secret;
        std::string content_type;
    };

    // The one collection. ReadAlias and the Collections property both answer with this path, and
    // new items get their paths below it.
    static constexpr const char* kCollection = "/org/freedesktop/secrets/collection/login";

    // True when `have` contains all of `want`; extra attributes in `have` do not matter. Asking
    // for the service alone matches an item that also has an account, and an empty `want` matches
    // any item.
    static bool matches(const std::map<std::string, std::string>& have, const std::map<std::string, std::string>& want) {
        for (const auto& [k, v] : want) {
            auto it = have.find(k);
            if (it == have.end() || it->second != v) return false;
        }
        return true;
    }

    // The order matters: the daemon must be up before there is an address, and the address must be
    // in the environment before the first use of the shared session connection, since GLib keeps
    // that connection for later callers. Call `get` before other code in the process connects to
    // the session bus.
    bool start() {
        if (!launch_daemon()) return false;
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        // Lives on this stack and is passed by reference. That works because the thread does not
        // use it after setting the value, and this method waits for the value before it returns.
        std::promise<bool> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] { serve(ready); });
        // The thread's loop has no end, so it could not be joined. It stops with the process.
        thread_.detach();
        if (!started.get()) return false;
        // The client side's shared connection must not end the test process
        // when the bus goes away at exit.
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
        return true;
    }

    // Starts the daemon as a child process and returns once it has printed its address, which
    // means it is listening. Any false return leads `get` to nullptr, and the tests then skip.
    bool launch_daemon() {
        // Checked before anything is created, so a machine without the daemon is left as it was.
        if (access("/usr/bin/dbus-daemon", X_OK) != 0) return false;
        dir_ = std::filesystem::temp_directory_path() / ("qm-fake-bus-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        const auto conf = dir_ / "bus.conf";
        // The socket goes in this process's own folder, and the policy lets any client own any
        // name, which `serve` needs to claim the service name. The stream is a temporary, so the
        // file is written and closed before the daemon reads it.
        std::ofstream(conf) << "<busconfig><type>session</type><listen>unix:dir=" << dir_.string()
                            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                               "<allow own=\"*\"/></policy></busconfig>";
        int out[2];
        if (pipe(out) != 0) return false;
        pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            // The daemon prints its address to descriptor 1, which from here on is the pipe.
            dup2(out[1], 1);
            int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) dup2(quiet, 2);
            close(out[0]);
            close(out[1]);
            const std::string config = "--config-file=" + conf.string();
            // Without --nofork the daemon would go into the background under another process id,
            // and the exit handler would signal and wait for the wrong one.
            execl("/usr/bin/dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--print-address=1",
                  static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit skips the exit handlers and output buffers copied
            // from the test process, which exit would run a second time in the child.
            _exit(127);
        }
        // The parent must give up its write end, or the read below would not see the end of the
        // pipe when the child dies without printing, and would wait for ever.
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        close(out[0]);
        // The pipe closed with nothing in it: the daemon could not be run or stopped before it was
        // listening.
        if (line.empty()) return false;
        address_ = line;
        daemon_ = pid;
        // Static because atexit takes a plain function pointer, so the lambda cannot capture the
        // process id.
        static pid_t to_stop = 0;
        to_stop = pid;
        std::atexit([] {
            if (to_stop > 0) {
                kill(to_stop, SIGTERM);
                // Waiting collects the child, so the daemon has ended before the test process
                // does.
                waitpid(to_stop, nullptr, 0);
            }
        });
        return true;
    }

    // Body of the service thread. It reports through `ready` exactly once, false on any failed
    // step or true when the service can be called, and on success stays in the loop.
    void serve(std::promise<bool>& ready) {
        GMainContext* context = g_main_context_new();
        // GLib delivers calls for an object in the context that was the thread's default when the
        // object was registered. Pushing it first brings the handlers to this thread and not to
        // the main context, which the tests do not run.
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        // A connection of its own, separate from the shared one that the client side uses, so
        // service and client are two peers on the bus. The message bus flag makes GLib introduce
        // itself to the daemon and receive a unique name.
        conn_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (conn_ == nullptr) {
            if (error != nullptr) g_error_free(error);
            ready.set_value(false);
            return;
        }
        g_dbus_connection_set_exit_on_close(conn_, FALSE);
        node_ = g_dbus_node_info_new_for_xml(kXml, &error);
        if (node_ == nullptr) {
            if (error != nullptr) g_error_free(error);
            ready.set_value(false);
            return;
        }
        // Static because `vtable_` keeps pointing to it for the session objects registered later.
        // The empty third entry means that no property can be set.
        static const GDBusInterfaceVTable vtable = {&FakeSecretService::on_call, &FakeSecretService::on_get, nullptr, {}};
        register_object("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", &vtable);
        register_object(kCollection, "org.freedesktop.Secret.Collection", &vtable);
        // The same collection under its alias path, so a client can address it without asking for
        // the alias first. Items created through either path land in the same map.
        register_object("/org/freedesktop/secrets/aliases/default", "org.freedesktop.Secret.Collection", &vtable);
        vtable_ = &vtable;
        // The name is requested after the objects are registered, so a client that finds the name
        // also finds the objects behind it.
        GVariant* reply = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.secrets", 4u),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (reply == nullptr) {
            if (error != nullptr) g_error_free(error);
            ready.set_value(false);
            return;
        }
        g_variant_unref(reply);
        // Given before the loop runs, which is early enough: a call that comes in between waits in
        // the context until the loop picks it up.
        ready.set_value(true);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop);
    }

    // The interface must be described in kXml, where it is looked up by name. Passing `this` as
    // user data is how the static handlers get back to the object.
    void register_object(const std::string& path, const char* iface, const GDBusInterfaceVTable* vtable) {
        GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(node_, iface);
        g_dbus_connection_register_object(conn_, path.c_str(), info, vtable, this, nullptr, nullptr);
    }

    // Builds the wire form of a secret: session, parameters, value, content type. The parameters
    // are empty because a plain session encrypts nothing. The value is passed with its length, so
    // a NUL byte inside it survives. Call it with the mutex held when the item is a reference into
    // the map.
    static GVariant* secret_struct(const std::string& session, const Item& item) {
        return g_variant_new("(o@ay@ays)", session.c_str(),
                             g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                             g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.secret.data(), item.secret.size(), 1),
                             item.content_type.c_str());
    }

    // The "&s" formats lend pointers into `dict`; storing them in the map copies the text, so the
    // caller may release `dict` afterwards.
    static std::map<std::string, std::string> read_attributes(GVariant* dict) {
        std::map<std::string, std::string> out;
        GVariantIter it;
        g_variant_iter_init(&it, dict);
        const gchar* k = nullptr;
        const gchar* v = nullptr;
        while (g_variant_iter_next(&it, "{&s&s}", &k, &v)) out[k] = v;
        return out;
    }

    // Runs on the service thread. A branch has to answer `inv` once and then return: a call left
    // without an answer keeps the client waiting until its timeout, and falling through would
    // answer it a second time.
    static void on_call(GDBusConnection*, const gchar*, const gchar* path, const gchar* iface, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* inv, gpointer self_ptr) {
        auto* self = static_cast<FakeSecretService*>(self_ptr);
        const std::string m = method, i = iface;
        if (i == "org.freedesktop.Secret.Service") {
            if (m == "OpenSession") {
                const gchar* algorithm = nullptr;
                GVariant* input = nullptr;
                // `algorithm` is lent by `params` and needs no release, while `input` is a
                // reference of our own.
                g_variant_get(params, "(&sv)", &algorithm, &input);
                g_variant_unref(input);
                // libsecret asks for an encrypted session first and falls back to a plain one when
                // told "not supported". Another error code here would end the attempt instead.
                if (std::string(algorithm) != "plain") {
                    g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                                          "only plain sessions");
                    return;
                }
                // The first session is s1. Sessions are opened on this thread alone, so the
                // counter needs no lock.
                std::string session = "/org/freedesktop/secrets/session/s" + std::to_string(++self->sessions_);
                self->register_object(session, "org.freedesktop.Secret.Session", self->vtable_);
                g_dbus_method_invocation_return_value(
                    inv, g_variant_new("(vo)", g_variant_new_string(""), session.c_str()));
                return;
            }
            if (m == "SearchItems") {
                GVariant* attrs = g_variant_get_child_value(params, 0);
                auto want = read_attributes(attrs);
                g_variant_unref(attrs);
                GVariantBuilder found;
                // The element type is set up front, so a search without a match still gives a
                // well-typed empty list.
                g_variant_builder_init(&found, G_VARIANT_TYPE("ao"));
                {
                    std::lock_guard lock(self->mutex_);
                    for (auto& [p, item] : self->items_)
                        if (matches(item.attributes, want)) g_variant_builder_add(&found, "o", p.c_str());
                }
                // The second list holds locked items. A null builder stands for an empty array, as
                // nothing here is ever locked.
                g_dbus_method_invocation_return_value(inv, g_variant_new("(aoao)", &found, nullptr));
                return;
            }
            if (m == "Unlock") {
                GVariant* objects = g_variant_get_child_value(params, 0);
                // All the objects asked for are reported as unlocked, and the path "/" tells the
                // client that no prompt is needed.
                g_dbus_method_invocation_return_value(inv, g_variant_new("(@aoo)", objects, "/"));
                return;
            }
            if (m == "GetSecrets") {
                GVariantIter* items = nullptr;
                const gchar* session = nullptr;
                g_variant_get(params, "(ao&o)", &items, &session);
                GVariantBuilder out;
                g_variant_builder_init(&out, G_VARIANT_TYPE("a{o(oayays)}"));
                const gchar* p = nullptr;
                {
                    std::lock_guard lock(self->mutex_);
                    // `p` is lent by the iterator, so it is used within its own round of the loop.
                    while (g_variant_iter_next(items, "&o", &p)) {
                        auto it = self->items_.find(p);
                        // A path that is not in the map is left out of the answer and does not
                        // make the whole call fail.
                        if (it != self->items_.end())
                            g_variant_builder_add(&out, "{o@(oayays)}", p, secret_struct(session, it->second));
                    }
                }
                g_variant_iter_free(items);
                g_dbus_method_invocation_return_value(inv, g_variant_new("(a{o(oayays)})", &out));
                return;
            }
            if (m == "ReadAlias") {
                // The alias name is not looked at: any alias leads to the one collection.
                g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", kCollection));
                return;
            }
        }
        if (i == "org.freedesktop.Secret.Collection" && m == "CreateItem") {
            GVariant* props = nullptr;
            GVariant* secret = nullptr;
            gboolean replace = FALSE;
            // The "@" formats hand over references to `props` and `secret`, which are released
            // below once their contents are copied into `item`.
            g_variant_get(params, "(@a{sv}@(oayays)b)", &props, &secret, &replace);
            Item item;
            GVariant* label = g_variant_lookup_value(props, "org.freedesktop.Secret.Item.Label", G_VARIANT_TYPE_STRING);
            if (label != nullptr) {
                item.label = g_variant_get_string(label, nullptr);
                g_variant_unref(label);
            }
            GVariant* attrs =
                g_variant_lookup_value(props, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"));
            if (attrs != nullptr) {
                item.attributes = read_attributes(attrs);
                g_variant_unref(attrs);
            }
            // Child 2 of the (oayays) structure is the value and child 3 the content type; the
            // session and the parameters before them are not needed for a plain secret.
            GVariant* value = g_variant_get_child_value(secret, 2);
            gsize n = 0;
            const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &n, 1));
            // `bytes` points into `value`, so the copy has to be made before the release.
            item.secret.assign(bytes, n);
            g_variant_unref(value);
            GVariant* type = g_variant_get_child_value(secret, 3);
            item.content_type = g_variant_get_string(type, nullptr);
            g_variant_unref(type);
            g_variant_unref(props);
            g_variant_unref(secret);
            std::string item_path;
            {
                std::lock_guard lock(self->mutex_);
                // Here the attributes must be equal, not merely contained, or writing one entry
                // could overwrite another that has more attributes. Writing db-encryption-key
                // twice finds the first item's path and reuses it, so the item count stays the
                // same.
                if (replace)
                    for (auto& [p, existing] : self->items_)
                        if (existing.attributes == item.attributes) item_path = p;
                // Still empty when nothing is replaced. The new path takes the next number, ending
                // in /i1 for the first item.
                if (item_path.empty()) item_path = std::string(kCollection) + "/i" + std::to_string(++self->next_item_);
                self->items_[item_path] = item;
            }
            g_dbus_method_invocation_return_value(inv, g_variant_new("(oo)", item_path.c_str(), "/"));
            return;
        }
        if (i == "org.freedesktop.Secret.Session" && m == "Close") {
            // Close has no result, so a null value is sent as the empty reply.
            g_dbus_method_invocation_return_value(inv, nullptr);
            return;
        }
        // Names the call that was not expected, so a client that needs more than this fake offers
        // fails at once with a readable reason.
        g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "%s.%s on %s is not faked",
                                              iface, method, path);
    }

    // Answers property reads. GLib expects either a value or a null return with `error` set, so
    // the path that finds nothing sets it.
    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* property,
                            GError** error, gpointer self_ptr) {
        auto* self = static_cast<FakeSecretService*>(self_ptr);
        const std::string p = property;
        if (std::string(iface) == "org.freedesktop.Secret.Service" && p == "Collections") {
            const gchar* paths[] = {kCollection, nullptr};
            // The length -1 tells GLib to count up to the null entry that ends the array.
            return g_variant_new_objv(paths, -1);
        }
        if (std::string(iface) == "org.freedesktop.Secret.Collection") {
            if (p == "Items") {
                GVariantBuilder b;
                g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
                // Held until the return, so the list is a consistent picture even if a test clears
                // the items at the same time.
                std::lock_guard lock(self->mutex_);
                for (auto& [path, item] : self->items_) g_variant_builder_add(&b, "o", path.c_str());
                return g_variant_builder_end(&b);
            }
            if (p == "Label") return g_variant_new_string("Login");
            if (p == "Locked") return g_variant_new_boolean(FALSE);
            if (p == "Created" || p == "Modified") return g_variant_new_uint64(0);
        }
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
        return nullptr;
    }

    // GLib checks incoming calls against this description before a handler sees them, so a new
    // method or property needs an entry here as well as a branch in the handler. The signatures
    // must agree with the format strings used in `on_call`: CreateItem's (oayays), for one, is
    // unpacked there by position.
    static constexpr const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession"><arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/></method>
    <method name="SearchItems"><arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/></method>
    <method name="Unlock"><arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/></method>
    <method name="GetSecrets"><arg name="items" type="ao" direction="in"/><arg name="session" type="o" direction="in"/>
      <arg name="secrets" type="a{o(oayays)}" direction="out"/></method>
    <method name="ReadAlias"><arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="out"/></method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem"><arg name="properties" type="a{sv}" direction="in"/>
      <arg name="secret" type="(oayays)" direction="in"/><arg name="replace" type="b" direction="in"/>
      <arg name="item" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/></method>
    <property name="Items" type="ao" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

    std::filesystem::path dir_;
    // The line the daemon printed. Written before the service thread starts and not changed
    // afterwards, so both threads read it without a lock.
    std::string address_;
    pid_t daemon_ = 0;
    std::thread thread_;
    // Made by the service thread and used there to register objects, the later sessions included.
    GDBusConnection* conn_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    const GDBusInterfaceVTable* vtable_ = nullptr;
    // Guards `items_` and `next_item_`, which the service thread changes while a test may be
    // reading or clearing the items.
    std::mutex mutex_;
    // Keyed by the item's D-Bus object path, which is also what SearchItems returns and GetSecrets
    // looks up.
    std::map<std::string, Item> items_;
    unsigned sessions_ = 0;
    unsigned next_item_ = 0;
};

}  // namespace qm::testing
