// Updates that keep the archive's layout: the entries of unchanged files stay
// where they lie, new and replaced entries are written at the end, and what
// an entry leaves behind stays as a gap until gaps make up a quarter of the
// archive, when everything from the first gap on is moved up. A run that
// changes a few files of a large archive then writes little more than those
// files. With a version archive, each replaced or removed entry goes into it
// as stored, within the same transaction.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "archive/format/aes_cipher.h"
#include "archive/format/traditional_cipher.h"
#include "archive/update/crash_point.h"
#include "archive/update/update_journal.h"
#include "archive/zip_archiver.h"

namespace arkwell::archive {

namespace {

// Gaps may grow to this share of the bytes in use before they are closed.
constexpr uint64_t kGapShare = 4;

// The bytes an entry takes, as its central header tells them (the local
// extra field may differ a little; this is for weighing gaps only).
uint64_t SpanOf(const TZADirArray& dir, size_t i) {
  return kLocalHeaderSize + dir.Header(i).NameLength + dir.ExtraFieldsLength(i) + dir.CompressedSize(i);
}

// An entry's data as compressed, without the bytes encryption puts around it.
uint64_t StoredDataSize(const TZADirArray& dir, size_t i) {
  const uint64_t stored = dir.CompressedSize(i);
  if ((dir.Header(i).Flags & kFlagEncrypted) == 0) return stored;
  const uint64_t overhead = dir.Header(i).Method == kMethodAes ? kAesOverhead : kEncryptionHeaderSize;
  return stored > overhead ? stored - overhead : 0;
}

}  // namespace

void TZABaseArchiver::SetVersionArchive(const std::string& path, std::vector<std::string> keep) {
  VersionArchivePath = path;
  KeptPrefixes = std::move(keep);
}

bool TZABaseArchiver::KeptWhileMissing(std::string_view name) const {
  // A folder's name keeps everything under it; a file's name, that file.
  return std::any_of(KeptPrefixes.begin(), KeptPrefixes.end(), [&](const std::string& kept) {
    return !kept.empty() && (kept.back() == '/' ? name.starts_with(kept) : name == kept);
  });
}

std::optional<uint64_t> TZABaseArchiver::AppendCut(const std::vector<size_t>& stay, uint64_t liveBytes) const {
  const TZADirArray& snapshot = Dir.Snapshot;
  const TZADirArray& current = Dir.Current;
  if (stay.empty()) return Dir.StubSize;
  // Appending needs the entries that stay in file order: new ones go behind
  // the last of them.
  for (size_t k = 1; k < stay.size(); ++k)
    if (current.LocalOffset(stay[k]) <= current.LocalOffset(stay[k - 1])) return std::nullopt;
  const uint64_t last = current.LocalOffset(stay.back());
  // The last one ends where the next entry of the old archive begins, or
  // where its directory does.
  uint64_t cut = Dir.CentralDirectoryOffset;
  for (size_t i = 0; i < snapshot.Count(); ++i) {
    const uint64_t at = snapshot.LocalOffset(i);
    if (at > last) cut = std::min(cut, at);
  }
  if (cut <= last) return std::nullopt;
  const uint64_t used = cut - Dir.StubSize;
  const uint64_t gaps = used > liveBytes ? used - liveBytes : 0;
  if (gaps * kGapShare > liveBytes) return std::nullopt;
  return cut;
}

uint64_t TZABaseArchiver::CompactCut(const std::vector<size_t>& stay, size_t& prefix) const {
  // The entries that follow one another without a gap from the start stay;
  // everything behind them is moved up.
  const TZADirArray& current = Dir.Current;
  uint64_t end = Dir.StubSize;
  prefix = 0;
  for (size_t i : stay) {
    if (current.LocalOffset(i) != end) break;
    uint8_t fixed[kLocalHeaderSize];
    if (!Dir.File.ReadAt(end, fixed, sizeof fixed)) break;
    const TZipLocalHeader local = TZipLocalHeader::Decode(fixed);
    if (local.Signature != kLocalHeaderSignature) break;
    end += kLocalHeaderSize + local.NameLength + local.ExtraLength + current.CompressedSize(i);
    ++prefix;
  }
  return end;
}

bool TZABaseArchiver::ArrangeKeepingLayout(TTransactionState& tx) {
  TZADirArray& current = Dir.Current;
  const TZADirArray& snapshot = Dir.Snapshot;
  const bool versions = !VersionArchivePath.empty();
  std::vector<size_t> stay, moved;
  std::vector<size_t> replacedOrRemoved;  // in the snapshot
  uint64_t liveBytes = 0;
  for (size_t i = 0; i < current.Count(); ++i) {
    if (current.ToProcess(i) && !IsLayoutOnly(current.Operation(i))) {
      moved.push_back(i);
      if (current.Operation(i) == TZAProcessOperation::poUpdate) {
        const long old = snapshot.FindExact(current.StoredName(i));
        if (old >= 0) replacedOrRemoved.push_back(static_cast<size_t>(old));
      } else {
        tx.Version.AddedNames.emplace_back(current.StoredName(i));
      }
      continue;
    }
    if (versions && !current.Met(i) && !KeptWhileMissing(current.StoredName(i))) {
      const long old = snapshot.FindExact(current.StoredName(i));
      if (old >= 0) replacedOrRemoved.push_back(static_cast<size_t>(old));
      ++tx.Removed;
      continue;
    }
    stay.push_back(i);
    liveBytes += SpanOf(current, i);
  }
  if (moved.empty() && tx.Removed == 0) return false;

  // The cut, while the directory still has the offsets of the old archive.
  size_t prefix = stay.size();
  const std::optional<uint64_t> append = AppendCut(stay, liveBytes);
  const uint64_t cut = append ? *append : CompactCut(stay, prefix);

  if (versions) {
    std::sort(replacedOrRemoved.begin(), replacedOrRemoved.end());
    for (size_t old : replacedOrRemoved) tx.Version.Kept.push_back(snapshot.Get(old));
  }
  for (size_t i : moved) {
    if (current.Operation(i) != TZAProcessOperation::poUpdate || current.IsFolder(i)) continue;
    ++tx.Replaced;
    tx.ReplacedNames.emplace_back(current.StoredName(i));
  }

  TZADirArray arranged;
  for (size_t i : stay) {
    const size_t at = arranged.Add(current.Get(i));
    arranged.SetMet(at, true);
  }
  for (size_t i : moved) {
    const size_t at = arranged.Add(current.Get(i));
    arranged.SetMet(at, true);
  }
  Dir.Current = std::move(arranged);
  tx.StartIndex = prefix;
  tx.CutPosition = cut;
  return true;
}

void TZABaseArchiver::WriteVersionArchiveOf(TTransactionState& tx) {
  if (!tx.VersionTemp) return;
  // The archive is not cut yet: every kept entry is where the old directory says.
  WriteVersionArchive(tx.VersionTemp->File(), Dir.File, tx.Version, Options.OEMFileNames);
  ZipCrashPoint("version-written");
}

void TZABaseArchiver::PlaceVersionArchive(TTransactionState& tx) {
  if (!tx.VersionTemp) return;
  const std::string& from = tx.VersionTemp->Path();
  const std::string& to = VersionArchivePath;
  // Never over another file: a version archive of the same name belongs to
  // another run.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) throw std::system_error(error, std::generic_category(), "rename " + to);
    // A file system without the flag: a hard link cannot replace a file either.
    if (::link(from.c_str(), to.c_str()) != 0) throw std::system_error(errno, std::generic_category(), "link " + to);
    ::unlink(from.c_str());
  }
  tx.VersionTemp->Keep();
  tx.VersionPlaced = true;
  SyncFolderOf(to);
  ZipCrashPoint("version-placed");
}

void TZABaseArchiver::CountUpdate(const TTransactionState& tx) {
  const TZADirArray& snapshot = Dir.Snapshot;
  const TZADirArray& current = Dir.Current;
  if (!ReportStarted) {
    for (size_t i = 0; i < snapshot.Count(); ++i)
      if (!snapshot.IsFolder(i)) ++Report.FilesBefore;
    ReportStarted = true;
  }
  // Looked up by name: the written entries' flags are cleared by now.
  const size_t added = tx.Version.AddedNames.size();
  for (const std::string& name : tx.ReplacedNames) {
    const long old = snapshot.FindExact(name);
    const long now = current.FindExact(name);
    if (old < 0 || now < 0) continue;
    Report.ReplacedOldPlain += snapshot.UncompressedSize(static_cast<size_t>(old));
    Report.ReplacedOldStored += StoredDataSize(snapshot, static_cast<size_t>(old));
    Report.ReplacedNewPlain += current.UncompressedSize(static_cast<size_t>(now));
    Report.ReplacedNewStored += StoredDataSize(current, static_cast<size_t>(now));
  }
  Report.AddedEntries += added;
  Report.ReplacedFiles += tx.Replaced;
  Report.RemovedEntries += tx.Removed;
  Report.VersionWritten = Report.VersionWritten || tx.VersionPlaced;
}

}  // namespace arkwell::archive
