/*
 * Finds a per-user folder for temporary archives and makes files in it ready without trusting
 * whatever is already there. PrivateTempFolder tries the runtime folder first, then the cache
 * folder, handing each candidate to MakeOwnFolder. MakeOwnFolder creates the folder with mode
 * 0700, or checks an existing one through a descriptor opened without following links, testing its
 * owner and mode on that descriptor. PreparePrivateFile first tries an exclusive create and only
 * inspects a file when its name is already taken.
 */
#include "platform/temp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>

#include "platform/unique_fd.h"

namespace {

QString WithTrailingSlash(QString folder) {
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

// An absolute folder from an environment variable, or "".
QString AbsoluteFolderFrom(const char* variable) {
  const QString value = qEnvironmentVariable(variable);
  return QDir::isAbsolutePath(value) ? value : QString();
}

// Makes `folder` (whose parent exists) this user's 0700 folder; 0 or errno.
int MakeOwnFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  // EEXIST is let through: an existing entry is judged below through its open descriptor, so what
  // is checked is what was opened.
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return errno;
  const TFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // O_NOFOLLOW on a link fails with ELOOP, which is reported as ENOTDIR.
  if (fd.Get() < 0) return errno == ELOOP ? ENOTDIR : errno;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return errno;
  if (st.st_uid != ::geteuid()) return EPERM;
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.Get(), 0700) != 0) return errno;
  return 0;
}

}  // namespace

QString PrivateTempFolder(int* error) {
  // why holds the most recent failure. It stays ENOENT only when neither the runtime variable nor
  // the cache variables give a usable absolute folder.
  int why = ENOENT;
  QString runtime = AbsoluteFolderFrom("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists()) {
    const QString folder = WithTrailingSlash(runtime) + QStringLiteral("arkwell");
    why = MakeOwnFolder(folder);
    if (why == 0) return WithTrailingSlash(folder);
  }
  QString cache = AbsoluteFolderFrom("XDG_CACHE_HOME");
  if (cache.isEmpty()) {
    const QString home = AbsoluteFolderFrom("HOME");
    if (!home.isEmpty()) cache = WithTrailingSlash(home) + QStringLiteral(".cache");
  }
  if (!cache.isEmpty()) {
    // The cache folder itself may be missing on a fresh account; it is the
    // user's own, so it gets the usual mode.
    if (QDir().mkpath(cache)) {
      const QString folder = WithTrailingSlash(cache) + QStringLiteral("arkwell");
      why = MakeOwnFolder(folder);
      if (why == 0) return WithTrailingSlash(folder);
    } else {
      why = EACCES;
    }
  }
  if (error != nullptr) *error = why;
  return {};
}

TPrivateFileState PreparePrivateFile(const QString& path, const QByteArray& initial, int& error) {
  error = 0;
  const QByteArray native = QFile::encodeName(path);
  {
    const TFd fd(
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() >= 0) {
      qsizetype done = 0;
      while (done < initial.size()) {
        const ssize_t n = ::write(fd.Get(), initial.constData() + done,
                                  static_cast<size_t>(initial.size() - done));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes is counted as ENOSPC. The partly written file is unlinked, so a
        // later call can create it anew.
        if (n <= 0) {
          error = n < 0 ? errno : ENOSPC;
          ::unlink(native.constData());
          return TPrivateFileState::Failed;
        }
        done += n;
      }
      return TPrivateFileState::Created;
    }
    if (errno != EEXIST) {
      error = errno;
      return TPrivateFileState::Failed;
    }
  }
  // Something is there already: only this user's own plain file is used.
  const TFd fd(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0) {
    // A link at the path makes O_NOFOLLOW fail with ELOOP, which is reported as EEXIST like any
    // other unusable entry.
    error = errno == ELOOP ? EEXIST : errno;
    return TPrivateFileState::Refused;
  }
  // A regular file owned by this user is still refused when it has a second name (st_nlink above
  // 1), since that other name reaches the same content.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
    error = EEXIST;
    return TPrivateFileState::Refused;
  }
  if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.Get(), 0600) != 0) {
    error = errno;
    return TPrivateFileState::Refused;
  }
  return TPrivateFileState::Kept;
}
