#pragma once
// "plugin:fs|…": the file commands the page may use, all inside the log
// folder ("logs" in the application data folder) and nowhere else. The page
// names a path relative to that folder (or an absolute one inside it); the
// scope is checked after resolving the path, so "..", absolute paths outside
// and symbolic links that lead out are refused and nothing is touched.
//   mkdir {path, options?: {recursive}}            -> null
//   write_text_file {path, contents, options?: {append, create}} -> null
//   read_dir {path}                                 -> [{name, isFile, isDirectory, isSymlink}]
//   remove {path}                                   -> null
// An append is one write(2) on a descriptor opened with O_APPEND, so two
// windows appending to the same daily file never interleave inside a line.
#include "host/bridge.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace qm::host {

class FsPlugin : public Plugin {
public:
    // `log_folder` answers the folder every command is confined to; none
    // means no data folder is known and every command is refused.
    explicit FsPlugin(std::function<std::optional<std::filesystem::path>()> log_folder)
        : log_folder_(std::move(log_folder)) {}
    std::string name() const override { return "fs"; }
    void handle(std::string_view command, Call call) override;

private:
    std::function<std::optional<std::filesystem::path>()> log_folder_;
};

// The path inside `folder` that `requested` names, or none when it leads
// outside it (after "..", symbolic links and absolute forms are resolved).
// The folder itself counts as inside.
std::optional<std::filesystem::path> resolve_in_scope(const std::filesystem::path& folder, const std::string& requested);

}  // namespace qm::host
