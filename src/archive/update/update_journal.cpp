#include "archive/update/update_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "archive/update/archive_file.h"
#include "bytes/fields.h"
#include "archive/format/crc32.h"

namespace arkwell::archive {

namespace {

// Magic, cut, old end, tail path length, tail path, CRC-32 of what precedes
// it, then the state byte, which one write of a single byte changes.
constexpr char kMagic[8] = {'A', 'R', 'K', 'W', 'J', 'R', 'N', '1'};
constexpr size_t kFixedPart = sizeof kMagic + 8 + 8 + 4;
constexpr char kUnarmed = 'P';
constexpr char kArmed = 'A';

[[noreturn]] void ThrowErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

uint32_t CrcOf(const std::string& bytes) {
  TZACrc32 crc;
  crc.Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return crc.Value();
}

}  // namespace

std::string JournalPathFor(const std::string& archivePath) { return archivePath + ".journal"; }

void SyncFolderOf(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno, "open folder of " + path);
  const int rc = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0 && error != EINVAL && error != EROFS) ThrowErrno(error, "sync folder of " + path);
}

void RemoveDurably(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return;
    ThrowErrno(errno, "remove " + path);
  }
  SyncFolderOf(path);
}

void WriteJournal(const std::string& journalPath, const TZAJournalRecord& record) {
  std::string bytes(kMagic, sizeof kMagic);
  uint8_t buf[8];
  PutLE64(buf, record.CutPosition);
  bytes.append(reinterpret_cast<const char*>(buf), 8);
  PutLE64(buf, record.OldEnd);
  bytes.append(reinterpret_cast<const char*>(buf), 8);
  PutLE32(buf, static_cast<uint32_t>(record.TailPath.size()));
  bytes.append(reinterpret_cast<const char*>(buf), 4);
  bytes += record.TailPath;
  PutLE32(buf, CrcOf(bytes));
  bytes.append(reinterpret_cast<const char*>(buf), 4);
  bytes += record.Armed ? kArmed : kUnarmed;

  int error = 0;
  TZAFile file = TZAFile::Open(journalPath, O_RDWR | O_CREAT | O_TRUNC, error, 0600);
  if (!file.IsOpen()) ThrowErrno(error, "create " + journalPath);
  try {
    if (file.Write(bytes.data(), bytes.size()) != bytes.size()) ThrowErrno(ENOSPC, "write " + journalPath);
    file.Sync();
    file.Close();
    SyncFolderOf(journalPath);
  } catch (...) {
    file.Close();
    ::unlink(journalPath.c_str());
    throw;
  }
}

void ArmJournal(const std::string& journalPath) {
  int error = 0;
  TZAFile file = TZAFile::Open(journalPath, O_RDWR, error);
  if (!file.IsOpen()) ThrowErrno(error, "open " + journalPath);
  const uint64_t size = file.Size();
  if (size == 0) ThrowErrno(EIO, "empty journal " + journalPath);
  file.Seek(size - 1);
  const char armed = kArmed;
  if (file.Write(&armed, 1) != 1) ThrowErrno(ENOSPC, "write " + journalPath);
  file.Sync();
}

std::optional<TZAJournalRecord> ReadJournal(const std::string& journalPath, bool& exists) {
  int error = 0;
  TZAFile file = TZAFile::Open(journalPath, O_RDONLY, error);
  exists = file.IsOpen() || error != ENOENT;
  if (!file.IsOpen()) return std::nullopt;
  const uint64_t size = file.Size();
  if (size < kFixedPart + 5 || size > kFixedPart + 5 + 65536) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!file.ReadAt(0, bytes.data(), bytes.size())) return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (bytes.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0) return std::nullopt;
  const uint32_t pathLength = GetLE32(p + sizeof kMagic + 16);
  if (kFixedPart + pathLength + 5 != size) return std::nullopt;
  if (GetLE32(p + kFixedPart + pathLength) != CrcOf(bytes.substr(0, kFixedPart + pathLength))) return std::nullopt;
  TZAJournalRecord record;
  record.CutPosition = GetLE64(p + sizeof kMagic);
  record.OldEnd = GetLE64(p + sizeof kMagic + 8);
  record.TailPath = bytes.substr(kFixedPart, pathLength);
  record.Armed = bytes.back() == kArmed;
  if (record.OldEnd < record.CutPosition) return std::nullopt;
  return record;
}

bool RecoverInterruptedUpdate(const std::string& archivePath) {
  const std::string journalPath = JournalPathFor(archivePath);
  bool exists = false;
  const std::optional<TZAJournalRecord> record = ReadJournal(journalPath, exists);
  if (!exists) return false;
  if (!record) {
    // Cut short while it was written: the archive was not touched yet.
    RemoveDurably(journalPath);
    return true;
  }
  if (!record->Armed) {
    // The tail copy was still being made: the archive was not touched yet.
    if (!record->TailPath.empty()) ::unlink(record->TailPath.c_str());
    RemoveDurably(journalPath);
    return true;
  }
  int error = 0;
  TZAFile archive = TZAFile::Open(archivePath, O_RDWR, error);
  if (!archive.IsOpen() && error != ENOENT) ThrowErrno(error, "open " + archivePath);
  if (archive.IsOpen()) {
    const uint64_t tailSize = record->OldEnd - record->CutPosition;
    TZAFile tail;
    if (tailSize > 0) {
      tail = TZAFile::Open(record->TailPath, O_RDONLY, error);
      if (!tail.IsOpen() && error == ENOENT) {
        // The update removes the copy only after the new archive is synced.
        RemoveDurably(journalPath);
        return true;
      }
      if (!tail.IsOpen()) ThrowErrno(error, "open " + record->TailPath);
      if (tail.Size() != tailSize) ThrowErrno(EIO, "incomplete tail copy " + record->TailPath);
    }
    archive.CutAt(record->CutPosition);
    if (tailSize > 0 && !CopyFileRange(tail, 0, archive, tailSize)) ThrowErrno(EIO, "read " + record->TailPath);
    archive.Truncate(record->OldEnd);
    archive.Sync();
  }
  RemoveDurably(journalPath);
  if (!record->TailPath.empty()) ::unlink(record->TailPath.c_str());
  return true;
}

}  // namespace arkwell::archive
