/*
 * Closes the owned descriptor on destruction and before a move assignment takes a new one. A move
 * sets the source to -1, so the source no longer closes that descriptor.
 */
#include "disc/file_handle.h"

#include <unistd.h>

#include <utility>

namespace arkwell::disc {

TFileHandle::~TFileHandle() { Close(); }

TFileHandle::TFileHandle(TFileHandle&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    Fd = std::exchange(other.Fd, -1);
  }
  return *this;
}

bool TFileHandle::Close() {
  if (Fd < 0) return true;
  // Fd is set to -1 before close runs, so a second Close returns true and does not close the
  // number again, even if this close failed.
  const int result = ::close(std::exchange(Fd, -1));
  return result == 0;
}

}  // namespace arkwell::disc
