#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/update/data_flusher.h"

namespace arkwell::archive {

// An open file with a position: the archive itself, its temporary tail copy
// and source files. Owns the descriptor. Errors throw std::system_error.
//
// The size is asked of the system once and then followed through this
// object's own writes and cuts, since every change to the file goes through
// it; ForgetSize() asks again (another process may have changed the file
// between two uses).
class TZAFile {
 public:
  TZAFile() = default;
  TZAFile(int fd, std::string path) : Fd(fd), Path(std::move(path)) {}
  ~TZAFile();
  TZAFile(TZAFile&& other) noexcept;
  TZAFile& operator=(TZAFile&& other) noexcept;
  TZAFile(const TZAFile&) = delete;
  TZAFile& operator=(const TZAFile&) = delete;

  // Opens with open(2) flags; returns a closed object and sets `error` (errno) on failure.
  static TZAFile Open(const std::string& path, int flags, int& error, int mode = 0666);

  bool IsOpen() const { return Fd >= 0; }
  const std::string& FilePath() const { return Path; }
  int Descriptor() const { return Fd; }
  void Close();

  uint64_t Size() const;
  void ForgetSize() { KnownSize = -1; }
  uint64_t Position() const { return Pos; }
  void Seek(uint64_t position) { Pos = position; }
  void SeekToEnd() { Pos = Size(); }

  // Reads up to `size` bytes at the position; returns the count (0 at end).
  size_t Read(void* data, size_t size);
  // Reads exactly `size` bytes at `offset` or returns false.
  bool ReadAt(uint64_t offset, void* data, size_t size) const;
  // Writes at the position; returns how many bytes the file took (fewer
  // only when the disk is full).
  size_t Write(const void* data, size_t size);
  // Copies `size` bytes of `from` at `fromOffset` to the position, inside
  // the kernel where it can; returns false when the source ends early.
  // Throws ENOSPC when this file takes fewer bytes than given.
  bool CopyFrom(const TZAFile& from, uint64_t fromOffset, uint64_t size);
  void Truncate(uint64_t size);
  // Truncates to `size` and goes there: what was written after it is gone.
  void CutAt(uint64_t size) {
    Truncate(size);
    Seek(size);
  }
  void Sync();

  // Puts what this object wrote on the disk in the background every few
  // megabytes, so that a later Sync() has little left to wait for.
  void SetEarlyWriteback(bool on) { EarlyWriteback = on; }
  // The file will be read from start to end (a hint for read-ahead).
  void AdviseSequential() const;

 private:
  void Wrote(uint64_t from, uint64_t to);
  bool CopyBuffered(const TZAFile& from, uint64_t fromOffset, uint64_t size);

  int Fd = -1;
  std::string Path;
  uint64_t Pos = 0;
  mutable int64_t KnownSize = -1;
  bool EarlyWriteback = false;
  uint64_t WritebackFrom = 0;
  std::unique_ptr<TZADataFlusher> Flusher;  // once a step has been written
};

// A file name-unique temporary file in `folder` with the name prefix "FC",
// removed from the disk when the object goes away.
class TZATempFile {
 public:
  explicit TZATempFile(const std::string& folder);
  ~TZATempFile();
  TZATempFile(const TZATempFile&) = delete;
  TZATempFile& operator=(const TZATempFile&) = delete;

  TZAFile& File() { return Handle; }
  const std::string& Path() const { return Name; }
  // Closes the file but leaves it on the disk (a journal still needs it).
  void Keep();

 private:
  std::string Name;
  TZAFile Handle;
};

// The default temporary folder: $TMPDIR or /tmp, with a trailing "/".
std::string DefaultTempFolder();

// Copies `size` bytes from `from` at `fromOffset` to `to` at its position
// (TZAFile::CopyFrom); returns false when the source ends early.
bool CopyFileRange(const TZAFile& from, uint64_t fromOffset, TZAFile& to, uint64_t size);

}  // namespace arkwell::archive
