/*
 * Writes a download into a temporary file, the target path plus ".part", and renames it onto the
 * target when complete. Open must come first. Take is libcurl's write callback and feeds Write,
 * which reports progress and can stop the transfer on request. Finish syncs, closes and renames. A
 * stream destroyed while its file is still open closes it and deletes the temporary file.
 */
#include "remote/download_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace arkwell::remote {

TDownloadStream::TDownloadStream(std::string path, ITransferEvents& events)
    : Path(std::move(path)), Temporary(Path + ".part"), Events(events) {}

TDownloadStream::~TDownloadStream() {
  if (Fd >= 0) {
    ::close(Fd);
    ::unlink(Temporary.c_str());
  }
}

// A part left from an earlier run is removed first, since O_EXCL would refuse to create over it.
bool TDownloadStream::Open(int& error) {
  ::unlink(Temporary.c_str());
  Fd = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (Fd < 0) error = errno;
  return Fd >= 0;
}

void TDownloadStream::Expect(std::int64_t total) { Total = total; }

bool TDownloadStream::Write(const char* data, std::int64_t size) {
  if (!Began) {
    Began = true;
    Events.WorkBegin(Total);
  }
  std::int64_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(Fd, data + done, static_cast<size_t>(size - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that stores nothing is taken as a full disk.
      Error = put < 0 ? errno : ENOSPC;
      return false;
    }
    done += put;
  }
  Written += size;
  // Reports each block boundary crossed. With blocks of 1000, going from 900 to 2100 bytes reports
  // 1000 and then 2000.
  while (Reported + TransferBlockSize <= Written) {
    Reported += TransferBlockSize;
    Events.Work(Reported);
  }
  return !Events.StopRequested();
}

size_t TDownloadStream::Take(char* data, size_t size, size_t count, void* self) {
  auto* stream = static_cast<TDownloadStream*>(self);
  const size_t bytes = size * count;
  // Returning 0 instead of the byte count makes libcurl abort the transfer.
  return stream->Write(data, static_cast<std::int64_t>(bytes)) ? bytes : 0;
}

bool TDownloadStream::Finish(int& error) {
  // Reports the tail smaller than a block, so the last event equals the full size.
  if (Reported < Written) Events.Work(Written);
  const int fd = std::exchange(Fd, -1);
  const bool synced = ::fsync(fd) == 0;
  int failure = synced ? 0 : errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(Temporary.c_str(), Path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    error = failure;
    ::unlink(Temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace arkwell::remote
