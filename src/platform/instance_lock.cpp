/*
 * Takes an exclusive flock in the data folder without waiting, and holds it until the destructor
 * closes the descriptor.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qm::platform {

InstanceLock::InstanceLock(const std::filesystem::path& data_dir) {
    fd_ = ::open((data_dir / "quillmer.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace qm::platform
