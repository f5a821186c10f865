#include "platform/file_remover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>

namespace {

// Below this, freeing takes no time worth a thread switch.
constexpr off_t BackgroundFrom = 16 * 1024 * 1024;

}  // namespace

TFileRemover::~TFileRemover() {
  {
    std::lock_guard guard(Lock);
    Stopping = true;
  }
  Wake.notify_all();
  if (Worker.joinable()) Worker.join();
}

bool TFileRemover::Remove(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  // Holding the file open keeps its blocks until the descriptor closes; no
  // link is followed and no device or pipe can block the open.
  const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  const bool large = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                     status.st_nlink == 1 && status.st_size >= BackgroundFrom;
  if (::unlink(native.constData()) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    errno = error;
    return false;
  }
  if (fd < 0) return true;
  if (!large) {
    ::close(fd);
    return true;
  }
  {
    std::lock_guard guard(Lock);
    Pending.push_back(fd);
    if (!Worker.joinable()) Worker = std::thread(&TFileRemover::Release, this);
  }
  Wake.notify_one();
  return true;
}

void TFileRemover::Release() {
  std::unique_lock guard(Lock);
  for (;;) {
    Wake.wait(guard, [this] { return Stopping || !Pending.empty(); });
    if (Pending.empty()) return;  // stopping, nothing left
    const int fd = Pending.front();
    Pending.pop_front();
    guard.unlock();
    ::close(fd);
    guard.lock();
  }
}
