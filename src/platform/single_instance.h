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

  // False when another process holds the lock (or the file cannot be opened).
  bool Acquired() const { return Fd >= 0; }

 private:
  int Fd = -1;
};
