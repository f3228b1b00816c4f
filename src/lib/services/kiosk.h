#pragma once
// The kiosk-printing switch as the printing settings change it, and the
// restart that makes a change take effect.
#include "lib/services/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qm {

// The flag file's path; creates the data folder when it is missing.
Result<std::filesystem::path> kiosk_flag_path(const std::filesystem::path& app_data_dir);

bool get_kiosk_printing(const std::filesystem::path& app_data_dir);

// Writes "1" or removes the file; fails with the system's error text.
std::optional<std::string> set_kiosk_printing(const std::filesystem::path& app_data_dir, bool enabled);

// The environment for the restarted program: this one's, except that the
// browser-arguments variable this program set itself is dropped when the
// flag is now off, so that the new start decides afresh.
std::vector<std::string> relaunch_environment(char** environ_now, bool flag_on);

// The program's own file: the path it was started from, also after an
// installed update replaced that file (the link then reads "… (deleted)").
std::filesystem::path running_program();

// Replaces this process with a new start of the same program and the same
// arguments (without the program name), started by its path when the
// program's file was replaced meanwhile. Does not return: when the start
// fails, the failure is logged and the process exits with code 0.
[[noreturn]] void relaunch_process(const std::vector<std::string>& args, const std::filesystem::path& app_data_dir);

}  // namespace qm
