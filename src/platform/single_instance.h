#pragma once

#include <string>

// One running Arkwell per data folder: an exclusive lock on a file in it,
// held for the life of the process and released by the system when the
// process ends, however it ends.
class TSingleInstanceLock {
 public:
  // Tries to take the lock on `lockFilePath` without waiting.
  explicit TSingleInstanceLock(const std::string& lockFilePath);
  ~TSingleInstanceLock();
  TSingleInstanceLock(const TSingleInstanceLock&) = delete;
  TSingleInstanceLock& operator=(const TSingleInstanceLock&) = delete;

  // False when another process holds the lock. A data folder the user may
  // only read still works: an existing lock file is locked read-only, and
  // without one the folder itself is locked. False too when not even the
  // folder can be opened.
  bool Acquired() const { return Fd >= 0; }

 private:
  int Fd = -1;
};
