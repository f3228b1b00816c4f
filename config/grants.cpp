/*
 * Holds the table of plugin commands that the application's windows are granted and flattens it
 * into the list that build_app_context stores in the context. The table is grouped by plugin, and
 * runtime_grants joins group and command into one name for each entry. A command absent from the
 * table gets no grant from here, so adding or removing one means editing its group.
 */
#include "config/app_config.h"

namespace qm {

namespace {
// One plugin's name and its commands, both without the prefix and separator that runtime_grants
// adds. The pointers refer to string literals, which live as long as the program.
struct Group {
    const char* name;
    std::vector<const char*> commands;
};

const std::vector<Group>& granted_groups() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The language makes this first initialisation happen once even when threads race to
    // it.
    static const std::vector<Group> groups = {
        {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "host_version"}},
        {"device-info", {"get_battery_info", "get_device_info", "get_display_info", "get_network_info", "get_storage_info"}},
        {"dialog", {"ask", "confirm", "message", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs",
         {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
          "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename",
          "seek", "stat", "truncate", "unwatch", "watch", "write", "write_file", "write_text_file"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
          "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
          "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
          "text"}},
        {"notification",
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
          "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
          "register_listener", "remove_active", "request_permission", "show"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"resources", {"close"}},
        {"sql", {"close", "execute", "load", "select", "tx_begin", "tx_commit", "tx_execute", "tx_reap_all",
                 "tx_rollback", "tx_select"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
          "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview",
         {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"available_monitors", "close", "current_monitor", "cursor_position", "destroy", "get_all_windows", "hide",
          "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
          "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
          "is_minimizable", "is_minimized", "is_resizable", "is_visible", "minimize", "monitor_from_point",
          "outer_position", "outer_size", "primary_monitor", "scale_factor", "set_focus", "show", "start_dragging",
          "theme", "title", "toggle_maximize"}},
    };
    return groups;
}
}  // namespace

// Returns a fresh list in table order, with no check for duplicates: a command written twice in a
// group would yield two equal grants.
std::vector<host::Grant> runtime_grants() {
    std::vector<host::Grant> out;
    // The sql group's tx_begin becomes plugin:sql|tx_begin. The group is part of the name, so open
    // under dialog and open under fs remain separate grants. Each one lists both windows, so the
    // table cannot give a command to just one of them.
    for (const auto& g : granted_groups())
        for (const char* c : g.commands)
            out.push_back(host::Grant{std::string("plugin:") + g.name + "|" + c, {"main", "ivra"}});
    return out;
}

}  // namespace qm
