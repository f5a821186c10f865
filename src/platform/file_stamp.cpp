/*
 * Fills a TFileStamp from a stat record, taken either by path or from an open descriptor. The path
 * form uses stat, so a link is followed and the stamp describes the file it leads to. Both return
 * none when the system call fails.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

#include <QFile>

namespace {

// Nanosecond parts come from st_mtim and st_ctim; each field is widened to the stamp's fixed-width
// type.
TFileStamp StampOf(const struct stat& st) {
  TFileStamp stamp;
  stamp.Device = static_cast<quint64>(st.st_dev);
  stamp.Inode = static_cast<quint64>(st.st_ino);
  stamp.Size = static_cast<qint64>(st.st_size);
  stamp.ModifiedSeconds = static_cast<qint64>(st.st_mtim.tv_sec);
  stamp.ModifiedNanoseconds = static_cast<qint64>(st.st_mtim.tv_nsec);
  stamp.ChangedSeconds = static_cast<qint64>(st.st_ctim.tv_sec);
  stamp.ChangedNanoseconds = static_cast<qint64>(st.st_ctim.tv_nsec);
  return stamp;
}

}  // namespace

std::optional<TFileStamp> FileStampOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  return StampOf(st);
}

std::optional<TFileStamp> FileStampOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return StampOf(st);
}
