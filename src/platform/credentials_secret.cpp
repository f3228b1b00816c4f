// The Secret Service store through libsecret, and the choice of store.
#include "platform/credentials.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/stat.h>

namespace qm::platform {

namespace {

// Items carry the service and account as attributes; the schema name keeps
// our items apart from other programs' ones with the same attributes.
const SecretSchema* credential_schema() {
    // Static, because callers get a pointer to it. The entry with a null name ends the attribute
    // list.
    static const SecretSchema schema = {
        "co.lorvinhaus.quillmer.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

// Takes ownership of the error: the message is copied out before the error is freed, so the caller
// must not use the pointer afterwards. Null is accepted and gives a general text.
std::string take_error(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown Secret Service error";
    if (error != nullptr) g_error_free(error);
    return text;
}

// A failure to reach the service at all, as opposed to a refusal by it.
bool is_unreachable(const GError* error) {
    if (error == nullptr) return false;
    // Error codes have meaning only within their domain, as the same number can stand for
    // something else in another, so the domain is compared first.
    if (error->domain == G_DBUS_ERROR)
        return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NO_SERVER ||
               error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER || error->code == G_DBUS_ERROR_SPAWN_FAILED ||
               error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED || error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND;
    return error->domain == G_IO_ERROR &&
           (error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_CLOSED ||
            error->code == G_IO_ERROR_CONNECTION_REFUSED);
}

CredentialFailure failure_of(GError* error) {
    // The kind must be worked out before take_error() frees the error.
    auto kind = is_unreachable(error) ? CredentialFailure::Kind::Unreachable : CredentialFailure::Kind::Access;
    return {kind, take_error(error)};
}

// Holds no state of its own; each call blocks until libsecret has a result or an error.
class SecretServiceStore final : public CredentialStore {
public:
    std::string_view backend() const override { return "secret-service"; }

    CredentialRead read(std::string_view service, std::string_view account) override {
        // A string_view need not end in a zero byte, so the names are copied to get C strings.
        const std::string s(service), a(account);
        GError* error = nullptr;
        // The attribute pairs end with a null pointer. A null result without an error means there
        // is no such entry, and the returned CredentialRead then has both fields empty.
        gchar* text = secret_password_lookup_sync(credential_schema(), nullptr, &error, "service", s.c_str(), "account",
                                                  a.c_str(), nullptr);
        CredentialRead out;
        if (error != nullptr) {
            if (text != nullptr) secret_password_free(text);
            out.failure = failure_of(error);
            return out;
        }
        if (text != nullptr) {
            out.text = std::string(text);
            // The string belongs to libsecret and must be released with its own function, after
            // the copy is made.
            secret_password_free(text);
        }
        return out;
    }

    std::optional<CredentialFailure> write(std::string_view service, std::string_view account,
                                           std::string_view text) override {
        const std::string s(service), a(account), t(text);
        // The text is passed on as a C string, which ends at the first zero byte: "ab", a zero and
        // "cd" would be stored as "ab" and still be reported as a success.
        if (t.find('\0') != std::string::npos)
            return CredentialFailure{CredentialFailure::Kind::Access, "the text holds a zero byte"};
        // The label is for people looking through their keyring; lookups go by the attributes.
        const std::string label = "Quillmer: " + a;
        GError* error = nullptr;
        gboolean stored = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     t.c_str(), nullptr, &error, "service", s.c_str(), "account",
                                                     a.c_str(), nullptr);
        if (error != nullptr) return failure_of(error);
        // Covers a result of false that comes without an error.
        if (!stored) return CredentialFailure{CredentialFailure::Kind::Access, "the Secret Service did not store the entry"};
        return std::nullopt;
    }
};

bool session_bus_configured() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    // A systemd user session has its bus at a fixed place without the variable.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    struct stat st {};
    // The entry must be a socket; a plain file or folder named "bus" does not count.
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Works for bus methods that take one name and answer one boolean. An error, or no reply within
// 2000 ms, counts as false.
bool bus_answers_true(GDBusConnection* bus, const char* method) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method,
                                                  g_variant_new("(s)", "org.freedesktop.secrets"),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (reply == nullptr) {
        if (error != nullptr) g_error_free(error);
        return false;
    }
    gboolean yes = FALSE;
    g_variant_get(reply, "(b)", &yes);
    g_variant_unref(reply);
    return yes != FALSE;
}

// Finds a service that is not running yet but that the bus can start on demand, which a check for
// a current owner would miss.
bool name_is_activatable(GDBusConnection* bus) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (reply == nullptr) {
        if (error != nullptr) g_error_free(error);
        return false;
    }
    bool found = false;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    // "&s" lends a pointer into the reply instead of copying, so the names are not freed and the
    // reply must outlive the loop.
    while (g_variant_iter_next(names, "&s", &name))
        if (std::strcmp(name, "org.freedesktop.secrets") == 0) found = true;
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() { return std::make_shared<SecretServiceStore>(); }

bool secret_service_reachable() {
    // Asked before GLib is, since g_bus_get_sync may try to launch a bus when none is configured.
    if (!session_bus_configured()) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        if (error != nullptr) g_error_free(error);
        return false;
    }
    // The shared session connection (libsecret uses the same one) would end
    // the whole process if the bus went away; a lost keyring must not.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // The list of activatable names is fetched only when nobody owns the name now.
    bool reachable = bus_answers_true(bus, "NameHasOwner") || name_is_activatable(bus);
    g_object_unref(bus);
    return reachable;
}

std::shared_ptr<CredentialStore> open_credential_store(const std::filesystem::path& data_dir) {
    const char* forced = std::getenv("QUILLMER_CREDENTIALS");
    // Only the exact value "file" has an effect; with another value the choice goes on as if the
    // variable were not set.
    if (forced != nullptr && std::string(forced) == "file") return make_file_credential_store(data_dir);
    // Once the file store holds entries it stays the store of this data
    // folder: a keyring that appears later would lack the key files'
    // wrapping key.
    struct stat st {};
    // Existence alone decides, so a damaged file still selects the file store and its error
    // reaches the caller. An empty folder path is left out because the name alone would be looked
    // up in the working directory.
    if (!data_dir.empty() && ::stat((data_dir / kCredentialFile).c_str(), &st) == 0)
        return make_file_credential_store(data_dir);
    if (secret_service_reachable()) return make_secret_service_store();
    std::cerr << "[credentials] no Secret Service on the session bus; using the file store in the data folder\n";
    return make_file_credential_store(data_dir);
}

}  // namespace qm::platform
