#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Who a file is and how it stood: device, inode, size, and modification and
// status-change times to the nanosecond. A file replaced by a rename gets a
// new inode; one written in place new times (the status-change time also
// when a tool sets the modification time back). Equal stamps mean a file this process
// read or wrote has not been touched since.
struct TFileStamp {
  quint64 Device = 0;
  quint64 Inode = 0;
  qint64 Size = 0;
  qint64 ModifiedSeconds = 0;
  qint64 ModifiedNanoseconds = 0;
  qint64 ChangedSeconds = 0;
  qint64 ChangedNanoseconds = 0;

  bool operator==(const TFileStamp&) const = default;
};

// None when the path cannot be examined (missing, no rights).
std::optional<TFileStamp> FileStampOf(const QString& path);
// Of an open file.
std::optional<TFileStamp> FileStampOf(int fd);
