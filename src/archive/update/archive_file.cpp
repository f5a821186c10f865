/*
 * Wraps a POSIX descriptor with a position of its own, so reads and writes use pread and pwrite
 * and never rely on the descriptor's offset. The size is asked of fstat once and then kept up to
 * date by Write, CopyFrom and Truncate through Wrote and KnownSize; -1 means unknown and makes the
 * next Size() ask again. With early writeback on, Wrote asks a lazily created TZADataFlusher for a
 * background flush after every 16 MiB of position progress, and Sync waits for that flusher before
 * its own fsync. TZATempFile creates a uniquely named file and unlinks it on destruction unless
 * Keep was called.
 */
#include "archive/update/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace arkwell::archive {

namespace {

[[noreturn]] void ThrowErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

constexpr size_t kCopyBlock = 1 << 20;
// A background flush after this many new bytes.
constexpr uint64_t kWritebackStep = 16 << 20;

// These codes make Write return short instead of throwing, and the copy routines report them as
// ENOSPC.
bool DiskFull(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

}  // namespace

TZAFile::~TZAFile() { Close(); }

TZAFile::TZAFile(TZAFile&& other) noexcept
    : Fd(other.Fd),
      Path(std::move(other.Path)),
      Pos(other.Pos),
      KnownSize(other.KnownSize),
      EarlyWriteback(other.EarlyWriteback),
      WritebackFrom(other.WritebackFrom),
      Flusher(std::move(other.Flusher)) {
  // The moved-from object no longer owns the descriptor, so its destructor's Close leaves the
  // descriptor open.
  other.Fd = -1;
  other.KnownSize = -1;
}

TZAFile& TZAFile::operator=(TZAFile&& other) noexcept {
  if (this != &other) {
    // Releases this object's own descriptor and flusher before taking over the other object's.
    Close();
    Fd = other.Fd;
    Path = std::move(other.Path);
    Pos = other.Pos;
    KnownSize = other.KnownSize;
    EarlyWriteback = other.EarlyWriteback;
    WritebackFrom = other.WritebackFrom;
    Flusher = std::move(other.Flusher);
    other.Fd = -1;
    other.KnownSize = -1;
  }
  return *this;
}

TZAFile TZAFile::Open(const std::string& path, int flags, int& error, int mode) {
  int fd;
  do {
    // O_CLOEXEC is added to every open, and interrupted opens are retried.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return TZAFile();
  }
  error = 0;
  return TZAFile(fd, path);
}

void TZAFile::Close() {
  // Its thread flushes this descriptor: done with before it is closed.
  Flusher.reset();
  // Destroying the flusher stops and joins its thread, which is why this happens before the
  // descriptor is closed.
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  KnownSize = -1;
  EarlyWriteback = false;
  WritebackFrom = 0;
}

uint64_t TZAFile::Size() const {
  if (KnownSize >= 0) return static_cast<uint64_t>(KnownSize);
  struct stat st {};
  if (::fstat(Fd, &st) != 0) ThrowErrno("stat " + Path);
  // Cached until ForgetSize, a failed Truncate or Close resets it.
  KnownSize = static_cast<int64_t>(st.st_size);
  return static_cast<uint64_t>(st.st_size);
}

size_t TZAFile::Read(void* data, size_t size) {
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(data);
  while (done < size) {
    // Uses pread at Pos rather than read, so Pos stays the only position.
    const ssize_t got = ::pread(Fd, out + done, size - done, static_cast<off_t>(Pos));
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("read " + Path);
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
    Pos += static_cast<uint64_t>(got);
  }
  return done;
}

bool TZAFile::ReadAt(uint64_t offset, void* data, size_t size) const {
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(data);
  while (done < size) {
    const ssize_t got = ::pread(Fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

size_t TZAFile::Write(const void* data, size_t size) {
  const uint64_t start = Pos;
  size_t done = 0;
  const auto* in = static_cast<const uint8_t*>(data);
  while (done < size) {
    const ssize_t put = ::pwrite(Fd, in + done, size - done, static_cast<off_t>(Pos));
    if (put < 0) {
      if (errno == EINTR) continue;
      // Disk full: stops and returns the bytes taken so far, which Wrote still records below.
      if (DiskFull(errno)) break;
      // errno is saved before Wrote runs, since Wrote may create the flusher thread, so the thrown
      // code is the write's own.
      const int error = errno;
      Wrote(start, Pos);
      throw std::system_error(error, std::generic_category(), "write " + Path);
    }
    if (put == 0) break;
    done += static_cast<size_t>(put);
    Pos += static_cast<uint64_t>(put);
  }
  Wrote(start, Pos);
  return done;
}

void TZAFile::Wrote(uint64_t from, uint64_t to) {
  if (to <= from) return;
  // An unknown size stays unknown, and the next Size() asks fstat.
  if (KnownSize >= 0 && to > static_cast<uint64_t>(KnownSize)) KnownSize = static_cast<int64_t>(to);
  // Measured by position. With WritebackFrom at 0, a write that reaches 16 MiB asks for a flush
  // and moves the mark to 16 MiB; the next flush comes at 32 MiB.
  if (EarlyWriteback && to >= WritebackFrom + kWritebackStep) {
    if (!Flusher) Flusher = std::make_unique<TZADataFlusher>(Fd);
    Flusher->Request();
    WritebackFrom = to;
  }
}

bool TZAFile::CopyFrom(const TZAFile& from, uint64_t fromOffset, uint64_t size) {
#ifdef __linux__
  // In the kernel the bytes are not copied through this process.
  uint64_t done = 0;
  while (done < size) {
    loff_t in = static_cast<loff_t>(fromOffset + done);
    loff_t out = static_cast<loff_t>(Pos);
    // At most 1 GiB per call. copy_file_range advances only the local offsets, so Pos is advanced
    // here.
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(size - done, 1u << 30));
    const ssize_t copied = ::copy_file_range(from.Fd, &in, Fd, &out, piece, 0);
    if (copied < 0) {
      if (errno == EINTR) continue;
      if (DiskFull(errno)) throw std::system_error(ENOSPC, std::generic_category(), "write " + Path);
      // Not offered between these two files (other file systems, old
      // kernels), or a real fault, which the plain reads and writes then
      // meet and report: the rest goes through a buffer.
      return CopyBuffered(from, fromOffset + done, size - done);
    }
    // Bytes copied before the source ended stay written, and Pos is past them.
    if (copied == 0) return false;  // the source ended early
    const uint64_t start = Pos;
    Pos += static_cast<uint64_t>(copied);
    done += static_cast<uint64_t>(copied);
    Wrote(start, Pos);
  }
  return true;
#else
  return CopyBuffered(from, fromOffset, size);
#endif
}

bool TZAFile::CopyBuffered(const TZAFile& from, uint64_t fromOffset, uint64_t size) {
  // At most 1 MiB and never larger than the copy; a size of 0 copies nothing and returns true.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(size, kCopyBlock)));
  uint64_t done = 0;
  while (done < size) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(size - done, buffer.size()));
    if (!from.ReadAt(fromOffset + done, buffer.data(), piece)) return false;
    if (Write(buffer.data(), piece) != piece) throw std::system_error(ENOSPC, std::generic_category(), "write " + Path);
    done += piece;
  }
  return true;
}

void TZAFile::Truncate(uint64_t size) {
  while (::ftruncate(Fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) {
      // The file may or may not have changed size, so the size is asked again next time.
      KnownSize = -1;
      ThrowErrno("truncate " + Path);
    }
  }
  KnownSize = static_cast<int64_t>(size);
  // A cut below the mark restarts the count there. Example: cutting to 10 MiB with the mark at 40
  // MiB puts the next flush at 26 MiB.
  WritebackFrom = std::min(WritebackFrom, size);
}

void TZAFile::Sync() {
  if (Flusher) {
    // Waits for a pending background flush and reports the first error any background flush met,
    // even if the fsync below succeeds.
    if (const int error = Flusher->Finish(); error != 0) {
      errno = error;
      ThrowErrno("sync " + Path);
    }
  }
  // EINVAL and EROFS mean the file cannot be synced at all and are not treated as errors.
  if (::fsync(Fd) != 0 && errno != EINVAL && errno != EROFS) ThrowErrno("sync " + Path);
}

// Offset 0 and length 0 cover the whole file; the result is ignored because this is only a hint.
void TZAFile::AdviseSequential() const {
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(Fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

TZATempFile::TZATempFile(const std::string& folder) {
  // An empty folder means DefaultTempFolder().
  std::string pattern = folder.empty() ? DefaultTempFolder() : folder;
  if (pattern.back() != '/') pattern += '/';
  pattern += "FCXXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkostemp replaces the six X's in the buffer and creates the file exclusively, which is why it
  // needs a mutable copy of the name.
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) ThrowErrno("temporary file in " + folder);
  Name = buffer.data();
  Handle = TZAFile(fd, Name);
}

void TZATempFile::Keep() {
  Handle.Close();
  // An empty Name tells the destructor not to unlink the file.
  Name.clear();
}

TZATempFile::~TZATempFile() {
  Handle.Close();
  if (!Name.empty()) ::unlink(Name.c_str());
}

std::string DefaultTempFolder() {
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string folder = (env && *env) ? env : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool CopyFileRange(const TZAFile& from, uint64_t fromOffset, TZAFile& to, uint64_t size) {
  return to.CopyFrom(from, fromOffset, size);
}

}  // namespace arkwell::archive
