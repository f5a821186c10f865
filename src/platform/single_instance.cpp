#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace {

int OpenForLocking(const std::string& lockFilePath) {
  int fd = ::open(lockFilePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) return fd;
  // A data folder the user may only read must still allow one instance: an
  // existing lock file can be locked through a read-only handle, and
  // otherwise the folder itself is locked.
  fd = ::open(lockFilePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) return fd;
  const std::filesystem::path folder = std::filesystem::path(lockFilePath).parent_path();
  return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

TSingleInstanceLock::TSingleInstanceLock(const std::string& lockFilePath) {
  const int fd = OpenForLocking(lockFilePath);
  if (fd < 0) return;
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(fd);
    return;
  }
  Fd = fd;
}

TSingleInstanceLock::~TSingleInstanceLock() {
  if (Fd >= 0) ::close(Fd);
}
