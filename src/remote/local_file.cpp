/*
 * Wraps a POSIX descriptor for a single front-to-back read. Open accepts only a regular file and
 * records its size, Read fills a buffer in a loop, and Seek moves the position.
 */
#include "remote/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace arkwell::remote {

TLocalFile::~TLocalFile() {
  if (Fd >= 0) ::close(Fd);
}

bool TLocalFile::Open(const std::string& path, int& error) {
  Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  // Anything but a regular file is refused, and the descriptor is closed so Fd is -1 after any
  // failure.
  if (Fd < 0 || ::fstat(Fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = Fd >= 0 && errno == 0 ? EISDIR : errno;
    if (Fd >= 0 && S_ISDIR(info.st_mode)) error = EISDIR;
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
    return false;
  }
  // The file is read once, front to back.
  ::posix_fadvise(Fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  FileSize = info.st_size;
  return true;
}

std::int64_t TLocalFile::Read(char* to, std::int64_t wanted) {
  std::int64_t copied = 0;
  while (copied < wanted) {
    const ssize_t got = ::read(Fd, to + copied, static_cast<size_t>(wanted - copied));
    // A read broken by a signal is retried; a zero or error return ends the loop with what was
    // copied so far.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    copied += got;
  }
  return copied;
}

// True only when the position lands exactly at `offset`.
bool TLocalFile::Seek(std::int64_t offset) { return ::lseek(Fd, offset, SEEK_SET) == offset; }

}  // namespace arkwell::remote
