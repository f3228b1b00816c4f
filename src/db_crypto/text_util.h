#pragma once
// Small text and file helpers shared by the custody modules.
#include "lib/text.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::db_crypto {

using qm::is_valid_utf8;
using qm::trim_white_space;

// The whole file, or nullopt when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Creates or truncates `path` with `mode` (the owner's only unless told
// otherwise, as every file of the data folder is), writes `bytes` and
// flushes them to the device. Answers the failure's text, or nullopt.
std::optional<std::string> write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                             unsigned mode = 0600);

// Renames `from` over `to` and flushes the folder so the rename survives a
// power cut. Answers the failure's text, or nullopt.
std::optional<std::string> commit_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `bytes` to `path` so that a crash at any moment leaves either the old
// file or the new one whole: a sibling temporary file is written and flushed to
// the device, then renamed over the target. `mode` (the owner's only unless
// told otherwise) applies to the new file. Answers the failure's text, or nullopt.
std::optional<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                 unsigned mode = 0600);

// Reads until `n` bytes are in, the end of the file, or an error; answers
// how many arrived.
std::size_t read_up_to(int fd, unsigned char* out, std::size_t n);

// Whether anything is at the path (a file that cannot be examined counts as
// missing).
bool path_exists(const std::filesystem::path& path);

// The path with `suffix` added to its file name ("quillmer.db" and "-wal"
// make "quillmer.db-wal").
std::filesystem::path with_suffix(std::filesystem::path path, const char* suffix);

// Removes a file, ignoring any failure.
void remove_quietly(const std::filesystem::path& path);

// The operating system's text for errno.
std::string errno_text(int err);

}  // namespace qm::db_crypto
