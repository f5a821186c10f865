// An owned POSIX file descriptor, closed when the owner goes away.
#pragma once

namespace arkwell::disc {

class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(int fd) : Fd(fd) {}
  ~TFileHandle();
  TFileHandle(TFileHandle&& other) noexcept;
  TFileHandle& operator=(TFileHandle&& other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  bool Valid() const { return Fd >= 0; }
  int Get() const { return Fd; }
  // Closes now; false when the close reported an error (a failed write-back).
  bool Close();

 private:
  int Fd = -1;
};

}  // namespace arkwell::disc
