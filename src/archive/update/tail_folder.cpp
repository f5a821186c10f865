#include "archive/update/tail_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "archive/za_exception.h"

namespace arkwell::archive {

namespace {

// The file system kinds that live in memory (linux/magic.h).
constexpr long kTmpfsMagic = 0x01021994;
constexpr long kRamfsMagic = 0x858458f6;

// Creates the folder `path` unless something is there already.
void MakePrivateFolder(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) throw EZAUpdateFileError(errno, "create", path);
}

}  // namespace

std::string PersistentPrivateFolder() {
  std::string cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    cache = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') throw EZAUpdateFileError(ENOENT, "find the cache folder of", "~/.cache");
    cache = std::string(home) + "/.cache";
  }
  MakePrivateFolder(cache, 0700);
  const std::string folder = cache + "/arkwell";
  MakePrivateFolder(folder, 0700);
  // Looked at through a descriptor that follows no link, so that what is
  // checked is what the copy will go into.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw EZAUpdateFileError(errno == ELOOP ? ENOTDIR : errno, "open", folder);
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (st.st_uid != ::geteuid())
    error = EACCES;
  else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
    error = errno;
  ::close(fd);
  if (error != 0) throw EZAUpdateFileError(error, "use", folder);
  return folder + "/";
}

bool EmptiedAtReboot(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  const long kind = static_cast<long>(fs.f_type);
  return kind == kTmpfsMagic || kind == kRamfsMagic;
}

}  // namespace arkwell::archive
