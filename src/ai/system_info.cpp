/*
 * Gathers memory, processor and display adapter facts from the kernel's sysinfo call,
 * /proc/cpuinfo and the PCI devices in sysfs into one JSON object. The adapter takes two steps:
 * display_adapter_listing turns a device folder into lines under a "Name" header, and
 * first_adapter picks the first real line of such a text. A failed read is not reported as an
 * error: it ends up as 0, an empty text or a fallback name.
 */
#include "ai/system_info.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace qm::ai {

namespace fs = std::filesystem;

namespace {
// The result is a view into the caller's text, so that text must outlive it.
std::string_view trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Only the first line is read. A missing file gives an empty text, so a device without a readable
// class is simply skipped.
std::string read_small(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return std::string(trim(s));
}

// Lower-case hex id without "0x".
std::string hex_id(const std::string& s) {
    std::string r = s.rfind("0x", 0) == 0 ? s.substr(2) : s;
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return r;
}

// Names from the PCI id database when the system has one.
std::optional<std::string> pci_ids_name(const std::string& vendor, const std::string& device) {
    for (const char* db : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
        std::ifstream in(db);
        if (!in) continue;
        std::string line, vendor_name;
        bool in_vendor = false;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            if (line[0] != '\t') {
                // The next unindented line starts another vendor, so the device is not listed
                // under this one.
                if (in_vendor) break;
                if (line.rfind(vendor + "  ", 0) == 0) {
                    in_vendor = true;
                    vendor_name = line.substr(vendor.size() + 2);
                }
            } else if (in_vendor && line.size() > 1 && line[1] != '\t' && line.rfind("\t" + device + "  ", 0) == 0) {
                // Skips the tab, the id and the two spaces: 4 + 3 = 7 characters for a four-digit
                // id.
                return vendor_name + " " + line.substr(device.size() + 3);
            }
        }
        // A vendor found without the device settles the answer; the second database is not tried.
        if (in_vendor) return vendor_name + " display adapter [" + vendor + ":" + device + "]";
    }
    return std::nullopt;
}

std::string adapter_name(const std::string& vendor, const std::string& device) {
    if (auto n = pci_ids_name(vendor, device)) return *n;
    static const std::map<std::string, std::string> vendors = {
        {"10de", "NVIDIA"}, {"1002", "AMD"}, {"8086", "Intel"}, {"1af4", "Virtio"},
        {"1234", "QEMU"},   {"15ad", "VMware"}, {"1414", "Microsoft"}, {"102b", "Matrox"}, {"1a03", "ASPEED"}};
    auto it = vendors.find(vendor);
    std::string v = it == vendors.end() ? "PCI" : it->second;
    return v + " display adapter [" + vendor + ":" + device + "]";
}
}  // namespace

std::optional<std::string> first_adapter(std::string_view listing) {
    std::size_t start = 0;
    while (start <= listing.size()) {
        std::size_t end = listing.find('\n', start);
        std::string_view line = listing.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        if (!line.empty() && line != "Name") return std::string(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

std::string display_adapter_listing(const fs::path& pci_devices) {
    std::vector<fs::path> devices;
    std::error_code ec;
    // A missing folder sets ec at once, which leaves a listing of just the header.
    for (auto it = fs::directory_iterator(pci_devices, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        devices.push_back(it->path());
    // Directory order is unspecified; sorting by path keeps the first adapter the same from call
    // to call.
    std::sort(devices.begin(), devices.end());
    std::string out = "Name\n";
    for (const auto& d : devices) {
        // Class 0x03xxxx: display controllers (VGA, XGA, 3D, other).
        if (hex_id(read_small(d / "class")).rfind("03", 0) != 0) continue;
        out += adapter_name(hex_id(read_small(d / "vendor")), hex_id(read_small(d / "device"))) + "\n";
    }
    return out;
}

nlohmann::ordered_json system_info() {
    std::uint64_t ram = 0;
    struct sysinfo si {};
    // totalram counts units of mem_unit bytes, so it is widened before the multiplication.
    if (::sysinfo(&si) == 0) ram = static_cast<std::uint64_t>(si.totalram) * si.mem_unit;

    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, cpu_name;
    std::uint64_t cores = 0;
    bool named = false;
    while (std::getline(cpuinfo, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto key = trim(std::string_view(line).substr(0, colon));
        // The kernel writes one "processor" entry per logical CPU, so threads are counted, not
        // physical cores.
        if (key == "processor") ++cores;
        if (key == "model name" && !named) {
            std::string_view value = std::string_view(line).substr(colon + 1);
            if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            cpu_name = value;
            named = true;
        }
    }
    // Without a processor entry the fallback name replaces even a model name that was read.
    if (cores == 0) cpu_name = "Unknown CPU";
    else if (!named) cpu_name = "";

    auto gpu = first_adapter(display_adapter_listing("/sys/bus/pci/devices"));
    // Bytes become MiB: 8589934592 >> 20 is 8192.
    return {{"ram_total_mb", ram >> 20}, {"cpu_name", cpu_name}, {"cpu_cores", cores},
            {"has_gpu", gpu.has_value()}, {"gpu_name", gpu.value_or("")}};
}

}  // namespace qm::ai
