#pragma once
// What the model settings page shows of the machine: memory, processor and
// display adapter.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qm::ai {

// The first line of an adapter listing (one name a line under a "Name"
// header) that is neither blank nor the header, trimmed; nothing when none.
std::optional<std::string> first_adapter(std::string_view listing);

// The display-class PCI devices under this folder (normally
// /sys/bus/pci/devices) as a listing for first_adapter.
std::string display_adapter_listing(const std::filesystem::path& pci_devices);

// {ram_total_mb, cpu_name, cpu_cores, has_gpu, gpu_name}, read afresh.
nlohmann::ordered_json system_info();

}  // namespace qm::ai
