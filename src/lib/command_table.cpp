/*
 * Describes the program's commands as data: one row for each, with its name, how it is scheduled
 * and the arguments it takes. A call meets its row twice. Dispatcher::handle finds the row by name
 * and uses the mode to pick a queue, then Dispatcher::run gives the row's argument list to
 * read_args before the body sees anything. The table is built once and not changed afterwards, and
 * Dispatcher sizes its list of bodies from it, so an index means the same command in both.
 */
#include "lib/commands.h"

namespace qm {

namespace {
using K = ArgKind;
// Dispatcher::handle hands rows marked S to the runtime's post_serial, so the mark belongs to the
// scheduling of a command and has no effect on how its arguments are read.
constexpr Mode S = Mode::Sync;
// Rows marked A go to post_async instead; their arguments are decoded and their errors answered by
// the same Dispatcher::run.
constexpr Mode A = Mode::Async;

// Each name must appear once: find returns the first match, so a second "stop_lan_server" row
// would not be reached, and set_body would leave it without a body. Rows can change places,
// because bodies are attached by name at run time. The order inside an argument list does matter:
// read_args stops at the first failure, so if "page" and "seq" of write_page_storage are both bad,
// the caller hears about "page". The third field of an argument is the record name and is given
// just for Record and RecordList.
std::vector<CommandSpec> build_table() {
    return {
        // Application core
        {"get_kiosk_printing", S, {}},
        {"set_kiosk_printing", S, {{"enabled", K::Flag}}},
        {"relaunch_app", S, {}},
        {"open_devtools", S, {}},
        {"save_csv_file", S, {{"content", K::Text}, {"filename", K::Text}}},
        {"save_binary_file", S, {{"filename", K::Text}, {"bytes", K::Bytes}}},
        {"save_file_dialog", A, {{"filename", K::Text}, {"bytes", K::Bytes}}},
        {"render_pdf_to_bytes", A, {}},
        {"process_image", S, {{"dataB64", K::Data}, {"options", K::Record, "ImageProcessOptions"}}},
        {"write_media_file", S, {{"dataB64", K::Data}, {"filename", K::Text}}},
        {"read_media_file", S, {{"path", K::Path}}},
        {"delete_media_file", S, {{"path", K::Path}}},
        {"compress_bytes", S, {{"dataB64", K::Data}, {"level", K::OptWhole}}},
        {"decompress_bytes", S, {{"dataB64", K::Text}}},
        {"checksum_bytes", S, {{"dataB64", K::Data}}},
        {"read_staff_lock", S, {}},
        // The page's key-value storage, kept in the data folder
        {"read_page_storage", A, {}},
        {"write_page_storage", A, {{"page", K::Text}, {"seq", K::Whole}, {"entries", K::Record, "PageStorageEntries"}}},
        {"list_scale_ports", S, {}},
        {"scale_connect", S, {{"port", K::Text}, {"baud", K::Whole}}},
        {"scale_disconnect", S, {}},
        {"scale_status", S, {}},
        {"cancel_ai_download", S, {}},
        {"cancel_ai_query", S, {}},
        // Local network mode
        {"get_local_ip", S, {}},
        {"is_lan_server_running", S, {}},
        {"get_lan_server_port", S, {}},
        {"get_connected_clients", S, {}},
        {"broadcast_change", S, {{"table", K::Text}}},
        {"scan_lan_servers", A, {}},
        {"start_lan_server", A, {{"port", K::Port}}},
        {"stop_lan_server", A, {}},
        {"get_server_pin", A, {}},
        {"set_server_pin", A, {{"pin", K::Text}}},
        // Data custody
        {"check_backup_dir_writable", S, {{"dir", K::Path}}},
        {"copy_backup_to_dir", S, {{"filename", K::Path}, {"dir", K::Path}}},
        {"list_local_backups", S, {}},
        {"get_last_backup_time", S, {}},
        {"read_snapshot_state", S, {{"workspace", K::OptWorkspace}}},
        {"write_snapshot_state", S, {{"content", K::Text}, {"workspace", K::OptWorkspace}}},
        {"purge_local_business_files", S, {{"mediaPaths", K::TextList}, {"workspace", K::OptWorkspace}, {"keepBackup", K::OptText}}},
        {"get_or_create_db_key", S, {{"workspace", K::OptWorkspace}}},
        {"adopt_db_key", S, {{"key", K::Text}, {"force", K::Flag}, {"workspace", K::OptWorkspace}}},
        {"get_device_credential", S, {{"workspace", K::OptWorkspace}}},
        {"set_device_credential", S, {{"token", K::Text}, {"workspace", K::OptWorkspace}}},
        {"get_cloud_credential", S, {{"workspace", K::OptWorkspace}}},
        {"set_cloud_credential", S, {{"token", K::Text}, {"workspace", K::OptWorkspace}}},
        {"get_lan_session_token", S, {{"workspace", K::OptWorkspace}}},
        {"set_lan_session_token", S, {{"token", K::Text}, {"workspace", K::OptWorkspace}}},
        {"get_known_server_pin", S, {{"host", K::Text}, {"workspace", K::OptWorkspace}}},
        {"set_known_server_pin", S, {{"host", K::Text}, {"pin", K::Text}, {"workspace", K::OptWorkspace}}},
        {"clear_known_server_pin", S, {{"host", K::Text}, {"workspace", K::OptWorkspace}}},
        {"get_org_credential", S, {}},
        {"set_org_credential", S, {{"token", K::Text}}},
        {"get_backup_key", S, {}},
        {"set_backup_key", S, {{"key", K::Text}}},
        {"list_workspaces", S, {}},
        {"save_workspaces", S, {{"workspaces", K::RecordList, "Workspace"}}},
        {"create_local_backup", A, {{"backupPassphrase", K::OptText}}},
        {"create_manual_backup", A, {{"backupPassphrase", K::OptText}, {"workspace", K::OptWorkspace}}},
        {"inspect_backup_file", A, {{"srcPath", K::Path}, {"backupPassphrase", K::OptText}}},
        {"inspect_local_backup", A, {{"filename", K::Path}, {"backupPassphrase", K::OptText}}},
        {"restore_backup_from_file", A, {{"srcPath", K::Path}, {"backupPassphrase", K::OptText}, {"businessId", K::OptText}}},
        {"restore_local_backup", A, {{"filename", K::Path}, {"backupPassphrase", K::OptText}, {"businessId", K::OptText}}},
        {"restore_from_snapshot_b64", A, {{"dataB64", K::Text}}},
        {"export_backup_to_path", A, {{"filename", K::Path}, {"destPath", K::Path}}},
        {"relock_backups", A, {{"oldPassphrase", K::Text}, {"backupPassphrase", K::Text}}},
        {"keep_uploaded_backup", A, {{"dataB64", K::Text}}},
        {"discard_uploaded_backup", S, {{"srcPath", K::Path}}},
        {"ensure_db_encrypted", A, {{"workspace", K::OptWorkspace}}},
        {"delete_workspace_data", A, {{"workspace", K::Workspace}}},
        {"prepare_snapshot_upload", A, {}},
        {"download_and_stage_snapshot", A,
         {{"url", K::Text},
          {"token", K::Text},
          {"keyCandidates", K::TextList},
          {"expectedTotal", K::OptLarge},
          {"workspace", K::OptWorkspace}}},
        {"snapshot_decryptable", A, {{"dataB64", K::Text}, {"key", K::OptText}}},
        // Synchronisation
        {"apply_sync_events", A,
         {{"events", K::RecordList, "SyncEvent"}, {"myDeviceId", K::Text}, {"workspace", K::OptWorkspace}}},
        {"retry_quarantined_events", A, {{"workspace", K::OptWorkspace}}},
        // AI assistant
        {"get_system_info", S, {}},
        {"get_ai_status", S, {}},
        {"ai_clear_incomplete", S, {{"tier", K::Text}}},
        {"unload_ai_model", S, {}},
        {"download_ai_model", A, {{"url", K::Text}, {"tier", K::Text}, {"sha256", K::OptText}}},
        {"delete_ai_model", A, {{"tier", K::Text}}},
        {"load_ai_model", A,
         {{"tier", K::Text}, {"promptFormat", K::Text}, {"nGpuLayers", K::OptWhole}, {"nCtx", K::OptWhole}}},
        {"run_ai_query", A, {{"systemPrompt", K::Text}, {"userMessage", K::Text}, {"maxTokens", K::OptWhole}}},
    };
}
}  // namespace

// Callers share one table by reference. Its rows stay at the same address while the program runs,
// which lets Dispatcher keep a plain index across threads and lets CommandContext::command be a
// view of the row's name instead of a copy.
const std::vector<CommandSpec>& command_table() {
    // The first call builds the table, and the language makes any other thread that arrives
    // meanwhile wait for it. Code that runs during static initialisation can therefore use it too.
    // Reading needs no lock afterwards because the vector is const.
    static const std::vector<CommandSpec> table = build_table();
    return table;
}

}  // namespace qm
