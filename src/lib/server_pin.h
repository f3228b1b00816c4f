#pragma once
// The server PIN: five ASCII digits kept as text (leading zeros count), made
// at run time from the cryptographic random source, stored as
// "server_pin.txt" in the application data folder with nothing else in it.
#include "lib/states.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

inline constexpr const char* kServerPinFile = "server_pin.txt";
inline constexpr const char* kPinFormText = "PIN must be exactly 5 digits (0\xE2\x80\x93" "9).";

bool is_server_pin(std::string_view text);

// Every PIN equally likely; none when the random source fails (a PIN is
// never made from anything else).
std::optional<std::string> generate_server_pin(const RandomSource& random);

// The stored PIN, read leniently (surrounding white space ignored); none when
// the file is missing, unreadable, not UTF-8 or holds anything else.
std::optional<std::string> load_server_pin(const std::filesystem::path& folder);

// Writes the PIN alone; "Could not save PIN: {}" on failure. The folder is
// not created.
std::optional<std::string> save_server_pin(const std::filesystem::path& folder, const std::string& pin);

}  // namespace qm
