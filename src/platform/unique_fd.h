// A file descriptor owned by one scope: closed when the scope ends, or
// earlier through Close() where the close's own result matters (a write
// that only fails when the descriptor is closed).
#pragma once

#include <unistd.h>

class TFd {
 public:
  explicit TFd(int fd) : Fd(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return Fd; }
  int Close() {
    const int result = Fd >= 0 ? ::close(Fd) : 0;
    Fd = -1;
    return result;
  }

 private:
  int Fd;
};
