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
#include "archive/za_exception.h"

namespace arkwell::archive {

namespace {

// Magic, cut, old end, tail path length, tail path, CRC-32 of what precedes
// it, then the state byte, which one write of a single byte changes. The
// journal of an update with a version archive has its own magic, and the
// version archive's two names (length, bytes) follow the tail path.
constexpr char kMagic[8] = {'A', 'R', 'K', 'W', 'J', 'R', 'N', '1'};
constexpr char kVersionMagic[8] = {'A', 'R', 'K', 'W', 'J', 'R', 'N', '2'};
constexpr size_t kFixedPart = sizeof kMagic + 8 + 8 + 4;
constexpr char kUnarmed = 'P';
constexpr char kArmed = 'A';
constexpr char kCommitted = 'C';

[[noreturn]] void ThrowErrno(int error, const std::string& verb, const std::string& path) {
  throw EZAUpdateFileError(error, verb, path);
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
  if (fd < 0) ThrowErrno(errno, "open folder of", path);
  const int rc = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0 && error != EINVAL && error != EROFS) ThrowErrno(error, "sync folder of", path);
}

void RemoveDurably(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return;
    ThrowErrno(errno, "remove", path);
  }
  SyncFolderOf(path);
}

void WriteJournal(const std::string& journalPath, const TZAJournalRecord& record) {
  const bool version = !record.VersionTempPath.empty() || !record.VersionPath.empty();
  std::string bytes(version ? kVersionMagic : kMagic, sizeof kMagic);
  uint8_t buf[8];
  PutLE64(buf, record.CutPosition);
  bytes.append(reinterpret_cast<const char*>(buf), 8);
  PutLE64(buf, record.OldEnd);
  bytes.append(reinterpret_cast<const char*>(buf), 8);
  const auto appendPath = [&](const std::string& path) {
    PutLE32(buf, static_cast<uint32_t>(path.size()));
    bytes.append(reinterpret_cast<const char*>(buf), 4);
    bytes += path;
  };
  appendPath(record.TailPath);
  if (version) {
    appendPath(record.VersionTempPath);
    appendPath(record.VersionPath);
  }
  PutLE32(buf, CrcOf(bytes));
  bytes.append(reinterpret_cast<const char*>(buf), 4);
  bytes += record.Armed ? kArmed : kUnarmed;

  int error = 0;
  TZAFile file = TZAFile::Open(journalPath, O_RDWR | O_CREAT | O_TRUNC, error, 0600);
  if (!file.IsOpen()) ThrowErrno(error, "create", journalPath);
  try {
    if (file.Write(bytes.data(), bytes.size()) != bytes.size()) ThrowErrno(ENOSPC, "write", journalPath);
    file.Sync();
    file.Close();
    SyncFolderOf(journalPath);
  } catch (...) {
    file.Close();
    ::unlink(journalPath.c_str());
    throw;
  }
}

namespace {

// Rewrites the state byte at the journal's end, synced.
void SetJournalState(const std::string& journalPath, char state) {
  int error = 0;
  TZAFile file = TZAFile::Open(journalPath, O_RDWR, error);
  if (!file.IsOpen()) ThrowErrno(error, "open", journalPath);
  const uint64_t size = file.Size();
  if (size == 0) ThrowErrno(EIO, "empty journal", journalPath);
  file.Seek(size - 1);
  if (file.Write(&state, 1) != 1) ThrowErrno(ENOSPC, "write", journalPath);
  file.Sync();
}

}  // namespace

void ArmJournal(const std::string& journalPath) { SetJournalState(journalPath, kArmed); }

void MarkJournalCommitted(const std::string& journalPath) { SetJournalState(journalPath, kCommitted); }

std::optional<TZAJournalRecord> ReadJournal(const std::string& journalPath, bool& exists) {
  int error = 0;
  TZAFile file = TZAFile::Open(journalPath, O_RDONLY, error);
  // A path through something that is not a folder holds no journal either.
  exists = file.IsOpen() || (error != ENOENT && error != ENOTDIR);
  if (!file.IsOpen()) return std::nullopt;
  struct stat st {};
  if (::fstat(file.Descriptor(), &st) != 0) ThrowErrno(errno, "open", journalPath);
  if (!S_ISREG(st.st_mode)) ThrowErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "open", journalPath);
  const uint64_t size = file.Size();
  if (size < kFixedPart + 5 || size > kFixedPart + 5 + 3 * 65536) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!file.ReadAt(0, bytes.data(), bytes.size())) return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const bool version = bytes.compare(0, sizeof kVersionMagic, kVersionMagic, sizeof kVersionMagic) == 0;
  if (!version && bytes.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0) return std::nullopt;
  // Each path: its length, then its bytes; the CRC-32 and the state byte end the journal.
  size_t at = kFixedPart - 4;
  const auto readPath = [&](std::string& path) {
    if (at + 4 + 5 > size) return false;
    const uint32_t length = GetLE32(p + at);
    if (length > size - at - 4 - 5) return false;
    path = bytes.substr(at + 4, length);
    at += 4 + length;
    return true;
  };
  TZAJournalRecord record;
  if (!readPath(record.TailPath)) return std::nullopt;
  if (version && (!readPath(record.VersionTempPath) || !readPath(record.VersionPath))) return std::nullopt;
  if (at + 5 != size) return std::nullopt;
  if (GetLE32(p + at) != CrcOf(bytes.substr(0, at))) return std::nullopt;
  record.CutPosition = GetLE64(p + sizeof kMagic);
  record.OldEnd = GetLE64(p + sizeof kMagic + 8);
  record.Committed = bytes.back() == kCommitted;
  record.Armed = bytes.back() == kArmed || record.Committed;
  if (record.OldEnd < record.CutPosition) return std::nullopt;
  return record;
}

void DropVersionArchive(const TZAJournalRecord& record) {
  // The temporary file is there until the rename: then the file of the
  // version archive's own name is another run's, and stays. Once it has
  // been renamed, the own name is this update's.
  if (record.VersionTempPath.empty() && record.VersionPath.empty()) return;
  struct stat st {};
  if (!record.VersionTempPath.empty() && ::lstat(record.VersionTempPath.c_str(), &st) == 0)
    RemoveDurably(record.VersionTempPath);
  else if (!record.VersionPath.empty())
    RemoveDurably(record.VersionPath);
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
    // The tail copy was still being made: the archive was not touched yet,
    // and the version archive was still an empty temporary file.
    if (!record->TailPath.empty()) ::unlink(record->TailPath.c_str());
    if (!record->VersionTempPath.empty()) ::unlink(record->VersionTempPath.c_str());
    RemoveDurably(journalPath);
    return true;
  }
  if (record->Committed) {
    // The updated archive was on the disk: the update stands, and so does
    // its version archive.
    if (!record->TailPath.empty()) RemoveDurably(record->TailPath);
    if (!record->VersionTempPath.empty()) RemoveDurably(record->VersionTempPath);
    RemoveDurably(journalPath);
    return true;
  }
  int error = 0;
  TZAFile archive = TZAFile::Open(archivePath, O_RDWR, error);
  if (!archive.IsOpen() && error != ENOENT)
    throw std::system_error(error, std::generic_category(), "open " + archivePath);
  if (archive.IsOpen()) {
    const uint64_t tailSize = record->OldEnd - record->CutPosition;
    TZAFile tail;
    if (tailSize > 0) {
      tail = TZAFile::Open(record->TailPath, O_RDONLY, error);
      // Not committed, so the update may have stopped anywhere after the
      // cut: without the copy the archive's old bytes are lost, and what it
      // holds now may be a part of it. Nothing is changed, so that the user
      // (or a tool) can still save what is there.
      if (!tail.IsOpen() && error == ENOENT) throw EZAJournalError(journalPath, record->TailPath);
      if (!tail.IsOpen()) ThrowErrno(error, "open", record->TailPath);
      if (tail.Size() != tailSize) ThrowErrno(EIO, "incomplete tail copy", record->TailPath);
    }
    archive.CutAt(record->CutPosition);
    if (tailSize > 0 && !CopyFileRange(tail, 0, archive, tailSize)) ThrowErrno(EIO, "read", record->TailPath);
    archive.Truncate(record->OldEnd);
    archive.Sync();
  }
  DropVersionArchive(*record);
  RemoveDurably(journalPath);
  if (!record->TailPath.empty()) ::unlink(record->TailPath.c_str());
  return true;
}

}  // namespace arkwell::archive
