// Applying an update transaction: cut the archive where the directory first
// changed, write new entries, carry unchanged ones over from the temporary
// tail copy, write the central directory; or restore the file exactly.

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>

#include "bytes/fields.h"
#include "archive/update/central_directory.h"
#include "archive/update/crash_point.h"
#include "archive/write/entry_check.h"
#include "archive/format/name_encoding.h"
#include "archive/search/path_names.h"
#include "archive/update/tail_folder.h"
#include "archive/update/update_journal.h"
#include "archive/write/read_back_check.h"
#include "archive/zip_archiver.h"

namespace arkwell::archive {

namespace {

// Reads of a source that changes while it is read, before it is left out.
constexpr int kChangedReads = 3;

// Makes the synced copy of the archive's bytes [cut, cut + size) that the
// journal names: beside the archive, so that it shares the archive's file
// system; only when the archive's folder cannot take it, in `tempDir` (the
// program's persistent private folder when empty), and never on a file
// system that a reboot empties: the copy is all that can undo an update cut
// short. Throws the first folder's error when neither can take it; the
// archive is untouched then.
std::unique_ptr<TZATempFile> MakeTailCopy(const TZAFile& archive, TZAJournalRecord& record, uint64_t size,
                                          const std::string& journalPath, const std::string& beside,
                                          const std::string& tempDir) {
  std::exception_ptr first;
  auto copyInto = [&](const std::string& folder) -> std::unique_ptr<TZATempFile> {
    try {
      auto temp = std::make_unique<TZATempFile>(folder);
      record.TailPath = temp->Path();
      WriteJournal(journalPath, record);
      if (!CopyFileRange(archive, record.CutPosition, temp->File(), size)) throw EZAException(46);
      temp->File().Sync();
      SyncFolderOf(temp->Path());
      return temp;
    } catch (const std::system_error&) {
      if (!first) first = std::current_exception();
      return nullptr;
    }
  };
  if (auto temp = copyInto(beside)) return temp;
  try {
    const std::string fallback = tempDir.empty() ? PersistentPrivateFolder() : ResolvePath(tempDir, std::string());
    if (!EmptiedAtReboot(fallback))
      if (auto temp = copyInto(fallback)) return temp;
  } catch (const std::system_error&) {
    if (!first) first = std::current_exception();
  }
  RemoveDurably(journalPath);
  std::rethrow_exception(first);
}

}  // namespace

void TZABaseArchiver::WriteCentralDirectory(const TZADirArray& dir) {
  const TZACentralDirectoryEnd end = WriteCentralDirectoryAt(Dir.File, dir, Dir.Comment, Options.OEMFileNames);
  Dir.EndRecord = end.EndRecord;
  Dir.HasZip64 = end.HasZip64;
  if (end.HasZip64) {
    Dir.Zip64EndRecord = end.Zip64EndRecord;
    Dir.Zip64Locator = end.Zip64Locator;
  }
  Dir.CentralDirectoryOffset = end.Offset;
}

void TZABaseArchiver::CarryOver(TTransactionState& tx, size_t index) {
  const TZADirArray& snapshot = Dir.Snapshot;
  const std::string_view name = Dir.Current.StoredName(index);
  size_t old = index;
  if (index >= snapshot.Count() || snapshot.StoredName(index) != name) {
    const long found = snapshot.FindExact(name);
    if (found < 0) throw EZAException(7, {}, Name());
    old = static_cast<size_t>(found);
  }
  const uint64_t oldOffset = snapshot.LocalOffset(old);
  // Behind the cut the old bytes are in the tail copy; in front of it (an
  // entry whose replacement was given up in an update that keeps the
  // layout) they are still in the archive, where nothing is written.
  const bool inFront = oldOffset < tx.CutPosition;
  if (!inFront && !tx.Temp) throw EZAException(8, {}, Name());
  const TZAFile& temp = inFront ? Dir.File : tx.Temp->File();
  const uint64_t at = inFront ? oldOffset : oldOffset - tx.CutPosition;
  uint8_t fixed[kLocalHeaderSize];
  if (!temp.ReadAt(at, fixed, sizeof fixed)) throw EZAException(8, {}, Name());
  const TZipLocalHeader local = TZipLocalHeader::Decode(fixed);
  if (local.Signature != kLocalHeaderSignature) throw EZAException(8, {}, Name());
  const uint64_t extra = std::max<uint64_t>(local.ExtraLength, snapshot.ExtraFieldsLength(old));
  const uint64_t span = kLocalHeaderSize + local.NameLength + extra + snapshot.CompressedSize(old);
  if (inFront && oldOffset + span > tx.CutPosition) throw EZAException(8, {}, Name());

  TZAFile& file = Dir.File;
  file.SeekToEnd();
  const uint64_t newOffset = file.Position();
  if (!CopyFileRange(temp, at, file, span)) throw EZAException(8, {}, Name());
  Dir.Current.SetLocalOffset(index, newOffset);
}

void TZABaseArchiver::PrepareCut(TTransactionState& tx) {
  TZAFile& file = Dir.File;
  tx.OldEnd = file.Size();
  tx.CutPosition = std::min(tx.CutPosition, tx.OldEnd);
  const uint64_t tail = tx.OldEnd - tx.CutPosition;
  const std::string journalPath = JournalPathFor(Dir.FullPath);
  TZAJournalRecord record;
  record.CutPosition = tx.CutPosition;
  record.OldEnd = tx.OldEnd;
  if (tx.VersionTemp) {
    // Made before the journal names it, so that no journal ever names a
    // temporary file that is not this update's.
    record.VersionTempPath = tx.VersionTemp->Path();
    record.VersionPath = VersionArchivePath;
  }
  if (tail > 0) {
    tx.Temp = MakeTailCopy(file, record, tail, journalPath, FolderPart(Dir.FullPath), TempDir());
    tx.JournalPath = journalPath;
    ZipCrashPoint("tail-copied");
    ArmJournal(journalPath);
  } else {
    record.Armed = true;
    WriteJournal(journalPath, record);
    tx.JournalPath = journalPath;
  }
  ZipCrashPoint("journal-written");
  WriteVersionArchiveOf(tx);
}

void TZABaseArchiver::Commit(TTransactionState& tx) {
  // The journal may go only once the new archive is on the disk.
  Dir.File.Sync();
  ZipCrashPoint("archive-synced");
  // The version archive takes its own name once the archive it goes with is
  // on the disk, and before the journal lets the update stand.
  PlaceVersionArchive(tx);
  // The journal says so before the copy goes: an armed journal whose copy
  // is gone is never taken for a finished update (a reboot may have emptied
  // the copy's folder in the middle of one).
  MarkJournalCommitted(tx.JournalPath);
  ZipCrashPoint("journal-committed");
  if (tx.Temp) {
    RemoveDurably(tx.Temp->Path());
    tx.Temp->Keep();
    tx.Temp.reset();
  }
  ZipCrashPoint("tail-removed");
  RemoveDurably(tx.JournalPath);
  tx.JournalPath.clear();
}

void TZABaseArchiver::RollBack(TTransactionState& tx) {
  // The check's groups still reading the file are waited for first.
  tx.Check.reset();
  Dir.Current = Dir.Snapshot;
  if (tx.Changed) {
    TZAFile& file = Dir.File;
    file.CutAt(tx.CutPosition);
    if (tx.Temp) {
      TZAFile& temp = tx.Temp->File();
      if (!CopyFileRange(temp, 0, file, temp.Size())) throw EZAException(46, {}, Name());
      // The old directory is back in place; its offset is the snapshot's.
    } else {
      WriteCentralDirectory(Dir.Snapshot);
    }
    file.Sync();
    tx.Changed = false;
  }
  // A version archive that has its own name goes before the journal, which
  // would otherwise take it for another run's; its temporary file after.
  if (tx.VersionPlaced) {
    RemoveDurably(VersionArchivePath);
    tx.VersionPlaced = false;
  }
  if (!tx.JournalPath.empty()) {
    RemoveDurably(tx.JournalPath);
    tx.JournalPath.clear();
  }
  tx.Temp.reset();
  tx.VersionTemp.reset();
}

// A rollback that failed half-way leaves its journal and tail copy for the
// next open to replay.
void TZABaseArchiver::RollBackKeepingJournal(TTransactionState& tx) {
  try {
    RollBack(tx);
  } catch (...) {
    // The journal stays: so do the files it names, for the next open to replay.
    if (!tx.JournalPath.empty()) {
      if (tx.Temp) tx.Temp->Keep();
      if (tx.VersionTemp) tx.VersionTemp->Keep();
    }
    throw;
  }
}

void TZABaseArchiver::RollBackOrKeepJournal(TTransactionState& tx) noexcept {
  try {
    RollBackKeepingJournal(tx);
  } catch (...) {
  }
}

void TZABaseArchiver::DropEntryAttempt(TTransactionState& tx, uint64_t entryStart) {
  tx.Output.Used = 0;
  Dir.File.CutAt(entryStart);
}

TZABaseArchiver::TEntryOutcome TZABaseArchiver::WriteEntryWithPrompt(TTransactionState& tx, size_t index) {
  int changedReads = 0;
  tx.ForceZip64 = false;
  while (true) {
    TZAFile& file = Dir.File;
    file.SeekToEnd();
    const uint64_t entryStart = file.Position();
    tx.FailureReason = TZASkipReason::IgnoredByUser;
    try {
      TDirItem item = Dir.Current.Get(index);
      WriteNewEntry(tx, item);
      Dir.Current.Set(index, item);
      return TEntryOutcome::Written;
    } catch (const TNeedsZip64&) {
      DropEntryAttempt(tx, entryStart);
      tx.ForceZip64 = true;
      continue;
    } catch (const TSourceChanged&) {
      // Read again: a file that is being written settles soon; one that
      // keeps changing is left out, since no consistent copy can be taken
      // and no answer of the user would change that.
      DropEntryAttempt(tx, entryStart);
      if (++changedReads < kChangedReads) continue;
      const TDirItem item = Dir.Current.Get(index);
      ReportSkipped(item.SourcePath, TZASkipReason::ChangedWhileRead, false,
                    EZAException(8, {}, Name()).what(), item.Operation == TZAProcessOperation::poUpdate);
      return TEntryOutcome::Ignored;
    } catch (const TSourceLeftOut& leftOut) {
      DropEntryAttempt(tx, entryStart);
      const TDirItem item = Dir.Current.Get(index);
      ReportSkipped(item.SourcePath, leftOut.Reason, false, LeftOutText(leftOut.Reason, item.SourcePath),
                    item.Operation == TZAProcessOperation::poUpdate);
      return TEntryOutcome::Ignored;
    } catch (const EZAException& e) {
      if (e.NativeError() == 34) tx.FailureReason = TZASkipReason::ChangedWhileRead;
      // A failed attempt's bytes are cut off; no header refers to them.
      DropEntryAttempt(tx, entryStart);
      const TDirItem item = Dir.Current.Get(index);
      const std::string shown =
          item.Operation == TZAProcessOperation::poUpdate ? item.StoredName : item.SourcePath;
      struct stat st {};
      TZAAction action = TZAAction::fxaAbort;
      if (::stat(FileName().c_str(), &st) == 0)
        action = DoProcessFileFailure(shown, item.Operation, e.NativeError(), e.ErrorCode(), e.what());
      if (action == TZAAction::fxaRetry) continue;
      if (action == TZAAction::fxaIgnore)
        ReportSkipped(item.SourcePath, tx.FailureReason, true, e.what(),
                      item.Operation == TZAProcessOperation::poUpdate);
      return action == TZAAction::fxaIgnore ? TEntryOutcome::Ignored : TEntryOutcome::Aborted;
    }
  }
}

void TZABaseArchiver::ChooseCut(TTransactionState& tx) const {
  const TZADirArray& current = Dir.Current;
  const TZADirArray& snapshot = Dir.Snapshot;
  const size_t shorter = std::min(current.Count(), snapshot.Count());
  tx.StartIndex = shorter;
  for (size_t i = 0; i < shorter; ++i) {
    if (current.StoredName(i) != snapshot.StoredName(i) || current.ToProcess(i)) {
      tx.StartIndex = i;
      break;
    }
  }
  if (tx.StartIndex < snapshot.Count()) {
    // Entries are expected in file order; an archive whose directory lists
    // them otherwise is rewritten from its first entry, so nothing that
    // lies behind the cut can be lost.
    uint64_t cut = UINT64_MAX;
    for (size_t i = tx.StartIndex; i < snapshot.Count(); ++i) cut = std::min(cut, snapshot.LocalOffset(i));
    bool ordered = true;
    for (size_t i = 0; i < tx.StartIndex && ordered; ++i)
      ordered = snapshot.LocalOffset(i) + kLocalHeaderSize + snapshot.CompressedSize(i) <= cut;
    if (!ordered) {
      tx.StartIndex = 0;
      for (size_t i = 0; i < snapshot.Count(); ++i) cut = std::min(cut, snapshot.LocalOffset(i));
    }
    tx.CutPosition = cut;
  } else if (snapshot.Count() == 0) {
    tx.CutPosition = Dir.StubSize;
  } else {
    tx.CutPosition = Dir.CentralDirectoryOffset;
  }
}

bool TZABaseArchiver::WriteEntriesFromCut(TTransactionState& tx) {
  TZADirArray& current = Dir.Current;
  const TZADirArray& snapshot = Dir.Snapshot;
  size_t i = tx.StartIndex;
  while (i < current.Count()) {
    tx.WrittenStreams.clear();
    if (current.ToProcess(i) && !IsLayoutOnly(current.Operation(i))) {
      ScheduleAhead(tx, i);
      const TEntryOutcome outcome = WriteEntryWithPrompt(tx, i);
      if (outcome == TEntryOutcome::Written) ZipCrashPoint("entry-written");
      if (outcome == TEntryOutcome::Aborted) return false;
      if (outcome == TEntryOutcome::Ignored) {
        if (current.Operation(i) == TZAProcessOperation::poAdd) {
          current.Delete(i);
          if (tx.AheadCursor > i) --tx.AheadCursor;
          continue;
        }
        const long old = snapshot.FindExact(current.StoredName(i));
        if (old < 0) throw EZAException(7, {}, Name());
        current.Set(i, snapshot.Get(static_cast<size_t>(old)));
        CarryOver(tx, i);
      }
    } else {
      CarryOver(tx, i);
    }
    if (tx.Abort) break;
    CheckWhenWritten(tx, i);
    ++i;
  }
  return true;
}

void TZABaseArchiver::CheckWhenWritten(TTransactionState& tx, size_t index) {
  const TZADirArray& current = Dir.Current;
  if (!tx.Check || !current.ToProcess(index) || current.IsFolder(index)) return;
  // The last record at the entry's offset is that of the attempt in the file.
  const TWrittenStream* written = nullptr;
  for (auto it = tx.WrittenStreams.rbegin(); it != tx.WrittenStreams.rend() && !written; ++it)
    if (it->LocalOffset == current.LocalOffset(index)) written = &*it;
  tx.Check->Add(current.Get(index), written);
}

void TZABaseArchiver::ApplyTransaction() {
  TransactionCount = 0;
  // The searches' early workers, when the transaction does not take them
  // over (nothing to write, cancelled), go with it all the same.
  struct TEarlyWorkers {
    TZABaseArchiver& Owner;
    ~TEarlyWorkers() { Owner.ReleaseEarlyWorkers(); }
  } early{*this};
  TTransactionState tx;
  // Within the transaction this object is the file's only writer.
  Dir.File.ForgetSize();
  Dir.File.SetEarlyWriteback(Options.FlushBuffers);
  const TZADirArray& current = Dir.Current;

  TZAProcessOperation firstOp = TZAProcessOperation::poDelete;
  bool haveFirst = false;
  for (size_t i = 0; i < current.Count(); ++i) {
    if (!current.ToProcess(i)) continue;
    if (!haveFirst) firstOp = current.Operation(i);
    haveFirst = true;
    tx.TotalBytes += current.UncompressedSize(i);
  }

  bool cancel = false;
  DoOverallProgress(0, firstOp, TZAProgressPhase::ppStart, cancel);
  if (cancel) {
    Dir.Current = Dir.Snapshot;
    return;
  }

  bool aborted = false;
  try {
    if (KeepsLayout()) {
      if (!ArrangeKeepingLayout(tx)) {
        // Nothing new, nothing replaced, nothing taken out: the archive stays as it is.
        bool ignored = false;
        DoOverallProgress(100, firstOp, TZAProgressPhase::ppEnd, ignored);
        return;
      }
      if (!VersionArchivePath.empty())
        tx.VersionTemp = std::make_unique<TZATempFile>(FolderPart(VersionArchivePath));
    } else {
      ChooseCut(tx);
    }
    // Nothing in the archive changes before its tail is copied and the
    // journal that names the copy is on the disk.
    PrepareCut(tx);
    tx.Changed = true;
    Dir.File.CutAt(tx.CutPosition);
    ZipCrashPoint("archive-cut");

    // The search's workers, with what they compressed while it ran, if any.
    tx.Pool = EarlyPool ? std::move(EarlyPool) : std::make_unique<TZAWorkerPool>(ThreadCount);
    if (EarlyAhead)
      tx.Ahead = std::move(EarlyAhead);
    else if (ThreadCount > 1)
      tx.Ahead = std::make_unique<TZAEntryAhead>(*tx.Pool, kAheadBytes, kAheadFiles);
    if (tx.Ahead) tx.Keys = std::make_unique<TZAKeysAhead>(*tx.Pool);
    if (VerifyWritesValue) tx.Check = std::make_unique<TZAReadBackCheck>(*tx.Pool, Dir.File);
    aborted = !WriteEntriesFromCut(tx);
    if (!aborted && !tx.Abort) {
      WriteCentralDirectory(current);
      ZipCrashPoint("directory-written");
      if (tx.Check && !tx.Check->Finish()) throw EZAException(8, {}, Name());
      Commit(tx);
    }
  } catch (...) {
    RollBackOrKeepJournal(tx);
    throw;
  }

  if (aborted || tx.Abort) {
    RollBackKeepingJournal(tx);
    return;
  }
  if (KeepsLayout()) CountUpdate(tx);
  bool ignored = false;
  DoOverallProgress(100, firstOp, TZAProgressPhase::ppEnd, ignored);
}

}  // namespace arkwell::archive
