#pragma once
// The kiosk-printing flag file, read once before any web view exists.
#include <filesystem>
#include <string_view>

namespace qm {

inline constexpr const char* kKioskFlagFile = "kiosk-print.flag";
inline constexpr const char* kKioskEnvVar = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr const char* kKioskEnvValue = "--kiosk-printing";

// True only when the bytes are valid UTF-8 and, with Unicode white space
// trimmed from both ends, are exactly "1".
bool kiosk_flag_content_on(std::string_view bytes);

// Reads the flag file in `data_dir`; a missing or unreadable file is off.
bool kiosk_flag_on(const std::filesystem::path& data_dir);

// Before any web view exists: with the flag on, sets the browser-arguments
// variable (replacing any value); with it off, leaves the variable alone.
// A variable that cannot be set ends the process with status 101.
void apply_kiosk_flag(const std::filesystem::path& data_dir);

}  // namespace qm
