/*
 * Restores one file under a random hidden name in its target folder and gives it its final name
 * only in Commit; the destructor unlinks the temporary file unless a Commit succeeded. The
 * expected order is Create, then any mix of Write and Rewind, then Commit. The folder descriptor
 * is never closed here, so the caller must keep it open for the object's whole life, destructor
 * included.
 */
#include "archive/read/restored_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace arkwell::archive {

namespace {

constexpr int kAttempts = 100;

std::string FreshTempName(std::mt19937_64& random) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = TRestoredFile::kTempPrefix;
  // Six characters from the 62-letter alphabet; `sizeof kLetters - 1` leaves out the terminating
  // NUL.
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

// Rename that never replaces; where the file system lacks the flag, a hard
// link (which refuses an existing name) and the removal of the old name.
int RenameWithoutReplacing(int folderFd, const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE fails with EEXIST when the target exists, and that error is returned. Only
  // EINVAL or ENOSYS, meaning the flag or call is unsupported, lead to the link fallback.
  if (renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) != 0) return errno;
  unlinkat(folderFd, from.c_str(), 0);
  return 0;
}

}  // namespace

int TRestoredFile::Create(int folderFd) {
  std::random_device seed;
  std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = FreshTempName(random);
    // O_EXCL turns a name collision into EEXIST instead of opening an existing file, and
    // O_NOFOLLOW refuses a link at that name. Only EEXIST leads to another name, up to kAttempts
    // tries.
    const int fd = openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      FolderFd = folderFd;
      TempName = name;
      File = TOwnedFd(fd);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

TRestoredFile::~TRestoredFile() {
  // An empty TempName means Create never succeeded; after a Commit the file lives under its final
  // name and must stay.
  if (TempName.empty() || Committed) return;
  File.Close();
  unlinkat(FolderFd, TempName.c_str(), 0);
}

int TRestoredFile::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    // Short writes are continued and EINTR is retried, so 0 means every byte was written.
    const ssize_t done = ::write(File.Get(), data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += done;
    size -= static_cast<size_t>(done);
  }
  return 0;
}

int TRestoredFile::Rewind() {
  // Truncating alone leaves the offset at the old end, so without the seek the next write would
  // leave a hole of zeros before it.
  if (ftruncate(File.Get(), 0) != 0) return errno;
  if (lseek(File.Get(), 0, SEEK_SET) != 0) return errno;
  return 0;
}

int TRestoredFile::Commit(const std::string& name, mode_t mode, const timespec& modified, bool replace) {
  if (fchmod(File.Get(), mode) != 0) return errno;
  const timespec times[2] = {modified, modified};
  if (futimens(File.Get(), times) != 0) return errno;
  if (replace && fsync(File.Get()) != 0) return errno;
  // A close failure is reported rather than ignored, and the file is then not renamed.
  if (File.Close() != 0) return errno;
  const int error = replace ? (renameat(FolderFd, TempName.c_str(), FolderFd, name.c_str()) == 0 ? 0 : errno)
                            : RenameWithoutReplacing(FolderFd, TempName, name);
  // On a failed rename Committed stays false, so the destructor still removes the temporary file.
  if (error == 0) Committed = true;
  return error;
}

}  // namespace arkwell::archive
