#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/read/owned_fd.h"

namespace arkwell::archive {

// A file being restored: written under a temporary name in its own folder
// and renamed over its final name only by Commit(). Until then a failure, a
// stop or a killed process leaves at most the hidden temporary file, never
// a half file under the real name; the object removes it when it goes.
class TRestoredFile {
 public:
  // Creates ".arkwell-restore-XXXXXX" (a fresh name, O_EXCL, mode 0600)
  // in the folder `folderFd`; 0 or errno.
  int Create(int folderFd);
  ~TRestoredFile();
  TRestoredFile() = default;
  TRestoredFile(const TRestoredFile&) = delete;
  TRestoredFile& operator=(const TRestoredFile&) = delete;

  // 0 or errno.
  int Write(const uint8_t* data, size_t size);
  // Empties the file for a write from its start; 0 or errno.
  int Rewind();
  // Sets the mode and time, and renames the file to `name` in its folder:
  // over an existing file when `replace`, else only when nothing is there
  // (EEXIST). A file that replaces another is flushed to the disk first, so
  // a power cut cannot cost both versions. 0 or errno.
  int Commit(const std::string& name, mode_t mode, const timespec& modified, bool replace);

  static constexpr const char* kTempPrefix = ".arkwell-restore-";

 private:
  int FolderFd = -1;
  std::string TempName;
  TOwnedFd File;
  bool Committed = false;
};

}  // namespace arkwell::archive
