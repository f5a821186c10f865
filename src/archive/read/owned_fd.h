#pragma once

#include <unistd.h>

#include <utility>

namespace arkwell::archive {

// A descriptor of a restore's folder or file, closed when the object goes.
class TOwnedFd {
 public:
  TOwnedFd() = default;
  explicit TOwnedFd(int fd) : Fd(fd) {}
  ~TOwnedFd() { Close(); }
  TOwnedFd(TOwnedFd&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}
  TOwnedFd& operator=(TOwnedFd&& other) noexcept {
    if (this != &other) {
      Close();
      Fd = std::exchange(other.Fd, -1);
    }
    return *this;
  }
  TOwnedFd(const TOwnedFd&) = delete;
  TOwnedFd& operator=(const TOwnedFd&) = delete;

  int Get() const { return Fd; }
  bool IsOpen() const { return Fd >= 0; }
  // The close's own result matters for a file just written (some file
  // systems report a failed write only then).
  int Close() {
    const int result = Fd >= 0 ? ::close(Fd) : 0;
    Fd = -1;
    return result;
  }

 private:
  int Fd = -1;
};

}  // namespace arkwell::archive
