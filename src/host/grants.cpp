/*
 * Decides whether a window may call a framework command and whether an address has a scheme the
 * opener accepts.
 */
#include "host/grants.h"

#include <algorithm>

namespace qm::host {

Grants::Grants(std::vector<Grant> grants) : grants_(std::move(grants)) {
    for (const auto& g : grants_) keys_.insert(g.key);
}

bool Grants::allows(std::string_view key, std::string_view window, bool local_page) const {
    // A remote page may call nothing, whatever its window.
    if (!local_page) return false;
    // The set turns away unknown keys without walking the list. The walk goes on past a grant that
    // lacks the window, since another may repeat the key.
    if (keys_.find(key) == keys_.end()) return false;
    for (const auto& g : grants_) {
        if (g.key != key) continue;
        if (std::find(g.windows.begin(), g.windows.end(), window) != g.windows.end()) return true;
    }
    return false;
}

static bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool opener_url_allowed(std::string_view url) {
    return starts_with_ci(url, "mailto:") || starts_with_ci(url, "tel:") ||
           starts_with_ci(url, "http://") || starts_with_ci(url, "https://");
}

}  // namespace qm::host
