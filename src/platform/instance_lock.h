#pragma once
// One running instance per data folder: restores rely on nobody else holding
// the database files.
#include <filesystem>

namespace qm::platform {

class InstanceLock {
public:
    explicit InstanceLock(const std::filesystem::path& data_dir);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace qm::platform
