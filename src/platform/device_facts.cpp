/*
 * Collects facts about the computer and answers them as JSON, one function per command.
 * DeviceInfoPlugin::handle picks the function by command name and passes it the stored roots. The
 * functions build paths with under(), read them through small helpers that return an empty
 * optional on failure, and turn what is missing into JSON null. Interface addresses and the data
 * folder's disk space come from system calls instead of files below the root. Nothing is cached,
 * so a repeated command reads everything again.
 */
#include "platform/device_facts.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/statvfs.h>
#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace qm::platform {

namespace fs = std::filesystem;
using host::Json;

namespace {

// relative_path() drops the leading slash, because joining an absolute path would replace the root
// altogether. With root "/tmp/t", "/proc/cpuinfo" becomes "/tmp/t/proc/cpuinfo".
fs::path under(const fs::path& root, const std::string& absolute) { return root / fs::path(absolute).relative_path(); }

// The file's first line, trimmed; none when the file cannot be read or is empty.
std::optional<std::string> first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    const auto start = line.find_first_not_of(" \t\r\n");
    // A first line of nothing but white space counts as no value; later lines are not tried.
    if (start == std::string::npos) return std::nullopt;
    const auto end = line.find_last_not_of(" \t\r\n");
    return line.substr(start, end - start + 1);
}

// DMI fills fields it does not know with placeholders; those say nothing.
std::optional<std::string> dmi(const fs::path& root, const std::string& field) {
    auto value = first_line(under(root, "/sys/class/dmi/id/" + field));
    if (!value) return std::nullopt;
    // Only this copy is lowered for the comparison; the caller gets the value in its own case.
    std::string lower = *value;
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 0x7F can be.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* placeholder : {"to be filled by o.e.m.", "default string", "system product name", "system manufacturer",
                                    "not applicable", "none", "unknown", "o.e.m.", "not specified"}) {
        // The whole value has to match: "None" is dropped, "Nonesuch Ltd" is kept.
        if (lower == placeholder) return std::nullopt;
    }
    return value;
}

Json text_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// "key: value" lines of /proc files: the value of the first line whose key matches.
std::optional<std::string> keyed(const fs::path& file, const std::string& key, char separator) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto at = line.find(separator);
        if (at == std::string::npos) continue;
        // /proc/cpuinfo pads its keys before the colon ("model name\t: ..."), so the name is
        // trimmed at the end before it is compared.
        std::string name = line.substr(0, at);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (name != key) continue;
        // Only the first separator splits the line; later ones stay part of the value.
        std::string value = line.substr(at + 1);
        // Quotes go along with the blanks, so PRETTY_NAME="Some Linux 1" yields Some Linux 1.
        const auto start = value.find_first_not_of(" \t\"");
        // A matching key without a value ends the search; a later line with the same key is not
        // looked at.
        if (start == std::string::npos) return std::nullopt;
        value = value.substr(start);
        while (!value.empty() && (value.back() == ' ' || value.back() == '"' || value.back() == '\r')) value.pop_back();
        return value.empty() ? std::nullopt : std::optional<std::string>(value);
    }
    return std::nullopt;
}

Json cpu_cores(const fs::path& root) {
    std::ifstream in(under(root, "/proc/cpuinfo"));
    std::string line;
    int count = 0;
    // On x86 Linux writes one "processor" line per logical processor, so four cores with two
    // threads each count as 8.
    while (std::getline(in, line))
        if (line.rfind("processor", 0) == 0) ++count;
    return count > 0 ? Json(count) : Json(nullptr);
}

Json memory_bytes(const fs::path& root) {
    const auto kb = keyed(under(root, "/proc/meminfo"), "MemTotal", ':');
    if (!kb) return nullptr;
    try {
        // stoull stops at the first character that is not a digit, so "16384 kB" gives 16384, and
        // times 1024 that is 16777216 bytes. Text without a leading number throws and ends as
        // null.
        return Json(static_cast<std::uint64_t>(std::stoull(*kb)) * 1024);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing: the list is then
    // empty, or holds what was read before the error.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    // Directory order is unspecified; sorting makes the answers come in the same order each time
    // and settles which battery is met first.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<int> number_in(const fs::path& file) {
    const auto v = first_line(file);
    if (!v) return std::nullopt;
    try {
        // stoi reads the leading integer and throws on text without one or on a number too large
        // for int; both become an empty result.
        return std::stoi(*v);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::map<std::string, std::vector<std::string>> interface_addresses() {
    std::map<std::string, std::vector<std::string>> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs may list an interface without an address, with ifa_addr null, so this check
        // comes before the family is read.
        if (!a->ifa_addr || !a->ifa_name) continue;
        char text[INET6_ADDRSTRLEN] = {};
        const int family = a->ifa_addr->sa_family;
        // Stays null for families other than IPv4 and IPv6, such as link-layer entries, which are
        // then passed over below.
        const void* raw = nullptr;
        if (family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
        else if (family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr;
        // Name and text are copied into strings here, so the map stays valid after the list is
        // freed.
        if (raw && ::inet_ntop(family, raw, text, sizeof text)) out[a->ifa_name].emplace_back(text);
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace

Json device_info(const DeviceFactsRoots& roots) {
    const fs::path& root = roots.system;
    auto os = keyed(under(root, "/etc/os-release"), "PRETTY_NAME", '=');
    // Also tried when the first file exists but has no usable PRETTY_NAME.
    if (!os) os = keyed(under(root, "/usr/lib/os-release"), "PRETTY_NAME", '=');
    Json info = Json::object();
    info["manufacturer"] = text_or_null(dmi(root, "sys_vendor"));
    info["model"] = text_or_null(dmi(root, "product_name"));
    info["board"] = text_or_null(dmi(root, "board_name"));
    info["hardware"] = text_or_null(keyed(under(root, "/proc/cpuinfo"), "model name", ':'));
    info["device_name"] = text_or_null(first_line(under(root, "/proc/sys/kernel/hostname")));
    info["os"] = text_or_null(os);
    info["kernel"] = text_or_null(first_line(under(root, "/proc/sys/kernel/osrelease")));
    info["cpu_cores"] = cpu_cores(root);
    info["memory_bytes"] = memory_bytes(root);
    info["uuid"] = nullptr;
    info["serial"] = nullptr;
    return info;
}

Json battery_info(const DeviceFactsRoots& roots) {
    // The answer for a machine without any power supply entry; the loop overwrites only what it
    // can read.
    Json answer = {{"present", false}, {"level", nullptr}, {"charging", nullptr}, {"status", nullptr}, {"plugged", nullptr}};
    for (const auto& supply : entries(under(roots.system, "/sys/class/power_supply"))) {
        const auto type = first_line(supply / "type");
        // A supply whose type cannot be read is an empty optional, which equals neither text, so
        // it is ignored.
        if (type == "Mains") {
            if (const auto online = number_in(supply / "online")) answer["plugged"] = *online == 1;
        } else if (type == "Battery" && !answer["present"].get<bool>()) {
            // A battery that reports itself absent (an empty bay) is no battery.
            if (number_in(supply / "present") == 0) continue;
            answer["present"] = true;
            // Keeps the level a percentage even if the driver reports more: 103 becomes 100.
            if (const auto level = number_in(supply / "capacity")) answer["level"] = std::clamp(*level, 0, 100);
            if (const auto status = first_line(supply / "status")) {
                answer["status"] = *status;
                // "Full" counts as charging; other texts, such as "Discharging" or "Not charging",
                // give false.
                answer["charging"] = *status == "Charging" || *status == "Full";
            }
        }
    }
    return answer;
}

Json display_info(const DeviceFactsRoots& roots) {
    Json displays = Json::array();
    for (const auto& connector : entries(under(roots.system, "/sys/class/drm"))) {
        // An entry without a status file gives an empty optional, which also differs from
        // "connected", so entries that are not connectors drop out here.
        if (first_line(connector / "status") != "connected") continue;
        Json display = {{"name", connector.filename().string()}, {"width", nullptr}, {"height", nullptr}};
        // The first mode listed is the preferred one, "1920x1080".
        if (const auto mode = first_line(connector / "modes")) {
            const auto x = mode->find('x');
            try {
                if (x != std::string::npos) {
                    // For "1920x1080" x is 4, giving 1920 and 1080. stoi stops at a trailing
                    // letter, so "1920x1080i" has the height 1080 too.
                    display["width"] = std::stoi(mode->substr(0, x));
                    display["height"] = std::stoi(mode->substr(x + 1));
                }
            } catch (const std::exception&) {
                // a mode we cannot read leaves the size unknown
            }
        }
        displays.push_back(std::move(display));
    }
    return {{"displays", std::move(displays)}};
}

Json network_info(const DeviceFactsRoots& roots) {
    // Fetched once before the loop and looked up by interface name for each entry.
    const auto addresses = interface_addresses();
    Json interfaces = Json::array();
    for (const auto& iface : entries(under(roots.system, "/sys/class/net"))) {
        const std::string name = iface.filename().string();
        // Type 772 is the loopback device.
        if (name == "lo" || number_in(iface / "type") == 772) continue;
        // Only the exact text "up" sets the flag below; an unreadable state gives false.
        const auto state = first_line(iface / "operstate");
        Json entry = {{"name", name},
                      {"mac", text_or_null(first_line(iface / "address"))},
                      {"up", state == "up"},
                      {"wireless", fs::exists(iface / "wireless") || fs::exists(iface / "phy80211")},
                      {"addresses", Json::array()}};
        // An interface without addresses is still listed, with the empty array it was given above.
        if (const auto found = addresses.find(name); found != addresses.end())
            for (const auto& a : found->second) entry["addresses"].push_back(a);
        interfaces.push_back(std::move(entry));
    }
    return {{"interfaces", std::move(interfaces)}};
}

Json storage_info(const DeviceFactsRoots& roots) {
    struct statvfs s {};
    // An empty path is turned away before the system call; both failures give null, which handle
    // turns into a rejection.
    if (roots.data_dir.empty() || ::statvfs(roots.data_dir.c_str(), &s) != 0) return nullptr;
    // The block counts are in units of f_frsize, with f_bsize used if that is 0. Widening to 64
    // bits first keeps the products from overflowing: 4096 times 2000000 blocks is 8192000000,
    // more than 32 bits hold. Free space includes blocks reserved for privileged processes;
    // available space leaves them out.
    const auto unit = static_cast<std::uint64_t>(s.f_frsize ? s.f_frsize : s.f_bsize);
    return {{"path", roots.data_dir.string()},
            {"total_bytes", unit * static_cast<std::uint64_t>(s.f_blocks)},
            {"free_bytes", unit * static_cast<std::uint64_t>(s.f_bfree)},
            {"available_bytes", unit * static_cast<std::uint64_t>(s.f_bavail)}};
}

// Each path settles the responder once and returns; a new command needs its own branch before the
// final rejection.
void DeviceInfoPlugin::handle(std::string_view command, host::Call call) {
    auto& r = *call.responder;
    if (command == "get_device_info") return r.resolve(device_info(roots_));
    if (command == "get_battery_info") return r.resolve(battery_info(roots_));
    if (command == "get_display_info") return r.resolve(display_info(roots_));
    if (command == "get_network_info") return r.resolve(network_info(roots_));
    if (command == "get_storage_info") {
        Json storage = storage_info(roots_);
        if (storage.is_null()) return r.reject("the data folder's disk space could not be read");
        return r.resolve(std::move(storage));
    }
    r.reject("Command plugin:device-info|" + std::string(command) + " not found");
}

}  // namespace qm::platform
