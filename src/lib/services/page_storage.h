#pragma once
// The page's key-value storage, kept in the data folder ("page-storage.json",
// 0600) so that every page opened on one data folder, in the window or in any
// browser under --serve, is the same device with the same business. The page
// loads it whole at start and writes each change through.
//
// Writes of one page may arrive out of order (each is its own request, and a
// page that unloads sends what is still unconfirmed once more): every write
// carries the page's own increasing sequence number, and a key keeps the value
// of the highest number that page wrote to it. Writes from different pages are
// applied as they arrive.
#include "host/call.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qm {

using host::Json;

class Dispatcher;

class PageStorage {
public:
    explicit PageStorage(std::filesystem::path file);

    // Every entry, and whether the file existed (a page that finds none may
    // bring over what an older version kept in the browser). A file that
    // cannot be read or parsed counts as absent and is replaced on the next
    // write.
    Json load();

    // Sets each entry whose value is a string and removes each whose value is
    // null, then replaces the file whole. Answers the failure's text when the
    // file cannot be written (the entries stay applied in memory) or when an
    // entry is neither a string nor null (nothing is applied).
    std::optional<std::string> write(const std::string& page, std::uint64_t seq, const Json& entries);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The store of a data folder, one per folder in this process.
PageStorage& page_storage_of(const std::filesystem::path& data_dir);

void register_page_storage_commands(Dispatcher& dispatcher);

}  // namespace qm
