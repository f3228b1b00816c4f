#pragma once
// "plugin:device-info|…": facts about this computer for the front end, read
// from the files Linux keeps them in (DMI under /sys/class/dmi/id, power
// supplies, display connectors and network interfaces under /sys/class,
// the host name, kernel, processor and memory under /proc, the system's
// name in /etc/os-release) and the disk space of the data folder.
//   get_device_info   -> {manufacturer, model, board, hardware, device_name, os, kernel, cpu_cores, memory_bytes,
//                         uuid: null, serial: null}
//   get_battery_info  -> {present, level, charging, status, plugged}
//   get_display_info  -> {displays: [{name, width, height}]}   (connected connectors only)
//   get_network_info  -> {interfaces: [{name, mac, up, wireless, addresses: [text]}]}  (loopback left out)
//   get_storage_info  -> {path, total_bytes, free_bytes, available_bytes}
// A fact the machine does not give (a desktop has no battery, a virtual
// machine no DMI vendor) is null, never a guess. Nothing here names the
// device for ids: one data folder is one device, so two data folders on one
// computer must never be told apart by the hardware (uuid and serial stay
// null; the serial files are readable by root only anyway).
#include "host/bridge.h"

#include <filesystem>

namespace qm::platform {

struct DeviceFactsRoots {
    // Where "/" is: a test points it at a tree of its own.
    std::filesystem::path system = "/";
    // The folder whose disk the storage facts describe.
    std::filesystem::path data_dir;
};

host::Json device_info(const DeviceFactsRoots& roots);
host::Json battery_info(const DeviceFactsRoots& roots);
host::Json display_info(const DeviceFactsRoots& roots);
// The addresses come from the running system's interfaces whatever the root;
// the rest of each entry from the root's /sys/class/net.
host::Json network_info(const DeviceFactsRoots& roots);
// Fails (the answer is an error text) only when the data folder cannot be measured.
host::Json storage_info(const DeviceFactsRoots& roots);

class DeviceInfoPlugin : public host::Plugin {
public:
    explicit DeviceInfoPlugin(DeviceFactsRoots roots) : roots_(std::move(roots)) {}
    std::string name() const override { return "device-info"; }
    void handle(std::string_view command, host::Call call) override;

private:
    DeviceFactsRoots roots_;
};

}  // namespace qm::platform
