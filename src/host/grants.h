#pragma once
// Which framework and plugin commands each window may call. Fixed at build
// time; the program's own commands are not in here and pass no such check.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qm::host {

struct Grant {
    std::string key;                   // "plugin:<group>|<command>"
    std::vector<std::string> windows;  // window labels that may call it
};

class Grants {
public:
    Grants() = default;
    explicit Grants(std::vector<Grant> grants);

    // Granted only to a listed window whose page is one of our local pages.
    bool allows(std::string_view key, std::string_view window, bool local_page) const;
    std::size_t size() const { return grants_.size(); }
    const std::vector<Grant>& all() const { return grants_; }

private:
    std::vector<Grant> grants_;
    std::set<std::string, std::less<>> keys_;
};

// Address scope of the opener group: mailto:, tel:, http:// and https:// only.
bool opener_url_allowed(std::string_view url);

}  // namespace qm::host
