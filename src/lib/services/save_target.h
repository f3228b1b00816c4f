#pragma once
// Where a command may write a file the user saves (an exported backup, a copy
// into the backup folder, a file from the save dialog or into Downloads), and
// how it is written there. Every path-taking save command goes through here:
// - the place is a full path with no NUL character, in a folder that exists;
// - after links are resolved it is not inside the application data folder
//   and is not the running program itself;
// - an existing file there is replaced only where the command's caller says
//   it may be (for a path the page passes in: only when the save dialog
//   answered that very path, the dialog having asked the user first);
// - the file is written beside its place and moved in, owner-only, so a link
//   left at the place is replaced and never followed, and a failed write
//   leaves nothing behind.
#include "lib/services/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

enum class Replacing {
    Never,      // an existing file is refused
    Confirmed,  // an existing file is replaced when the save dialog answered this path
    Allowed,    // an existing file is replaced (the command's own rule says so)
};

struct SaveTarget {
    std::filesystem::path path;  // its folder's links resolved, the name kept
    bool replaces = false;       // a file is there and may be replaced
};

// Why a file or folder at `place` may not be written or made, the links to
// its folder resolved as far as they exist (pass a folder resolved itself): "it is inside the application's own data
// folder", "it is the program's own file"; nullopt when it may. The one rule
// for every command that writes or makes something where its caller says.
std::optional<std::string> refused_save_place(const std::filesystem::path& data_dir,
                                              const std::filesystem::path& place);

// The place resolved, or why it
// cannot be used: "give the file's full path", "the path holds a NUL
// character", the system's text for a missing folder, "it is inside the application's
// own data folder", "it is the program's own file", "{} is a folder",
// "{} already exists". An empty `data_dir` checks no data folder.
Result<SaveTarget> usable_save_target(const std::filesystem::path& data_dir,
                                                 const std::filesystem::path& wanted, Replacing replacing);

// Writes a file at a place usable_save_target answered: `fill` writes the
// content into the open descriptor and answers an error text on failure.
// `replace` false (the target's `replaces`) never replaces a file, even one
// that appeared meanwhile. Answers the
// system's error text on failure, and then nothing is left at or beside the place.
std::optional<std::string> place_file(const std::filesystem::path& target, bool replace,
                                      const std::function<std::optional<std::string>(int fd)>& fill);
// The same with the bytes given.
std::optional<std::string> place_file(const std::filesystem::path& target, bool replace, std::string_view data);
// The same with a copy of the file at `source`.
std::optional<std::string> place_copy(const std::filesystem::path& source, const std::filesystem::path& target,
                                      bool replace);

// The save dialog remembers each path it answers; a command told to replace
// only what the dialog confirmed takes the path once (true when it was answered).
void remember_save_dialog_answer(const std::filesystem::path& path);
bool take_save_dialog_answer(const std::filesystem::path& path);

// The folder dialog remembers each folder it answers, so that a command may
// make the one folder the user chose and no other (kept while the program runs).
void remember_folder_dialog_answer(const std::filesystem::path& path);
bool chosen_in_folder_dialog(const std::filesystem::path& path);

}  // namespace qm
