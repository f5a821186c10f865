/*
 * Opens and closes the archive, nests update transactions, sets compression, runs file searches
 * and dispatches the writer's events. OpenArchive first undoes an interrupted update, then chooses
 * create, update or read-only mode and reads the directory. CloseArchive applies a pending
 * transaction and may write the central directory. BeginUpdate and EndUpdate count nesting, so
 * only the outermost EndUpdate applies the transaction. AddFiles wraps one search in such a pair
 * and falls back to the snapshot on any exception. Each Do* dispatcher calls the installed handler
 * or uses a default, and some defaults ask the user or throw.
 */
#include "archive/zip_archiver.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "archive/directory/archive_reader.h"
#include "archive/search/path_names.h"
#include "archive/search/wildcard.h"
#include "text/code_pages.h"
#include "archive/update/update_journal.h"

namespace arkwell::archive {

using text::Utf8ToCp1251;

namespace {

// Every writer's file search runs under this one lock.
std::mutex& SearchLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

TZABaseArchiver::TZABaseArchiver() = default;

// CloseArchive is noexcept and catches errors from its own steps, so nothing thrown while applying
// or writing escapes the destructor.
TZABaseArchiver::~TZABaseArchiver() { CloseArchive(); }

void TZABaseArchiver::SetPassword(const std::string& password) {
  // Only a changed password resets PasswordState to Unknown. Setting the same text again keeps
  // what was known.
  if (password != PasswordText) PasswordState = TPasswordState::Unknown;
  PasswordText = password;
}

std::string TZABaseArchiver::PasswordBytes() const {
  // Converts the UTF-8 password to code page 1251 bytes. When conversion gives no value, the UTF-8
  // bytes are used unchanged.
  if (auto ansi = Utf8ToCp1251(PasswordText)) return *ansi;
  return PasswordText;
}

void TZABaseArchiver::SetCompressionLevel(TZACompressionLevel level) {
  // The level's ordinal indexes this table: clNone gives 0, clFastest 1, clNormal 6 and clMax 9.
  // An ordinal above 3 throws native error 5 before anything changes.
  static constexpr uint8_t kModes[] = {0, 1, 6, 9};
  const auto index = static_cast<size_t>(level);
  if (index >= std::size(kModes)) throw EZAException(5, {}, NameValue);
  Level = level;
  Mode = kModes[index];
}

void TZABaseArchiver::SetCompressionMode(int mode) {
  if (mode < 0 || mode > 9) throw EZAException(5, {}, NameValue);
  Mode = static_cast<uint8_t>(mode);
  // The reverse mapping groups modes: 0 is clNone, 1–3 clFastest, 4–6 clNormal and 7–9 clMax.
  // Example: mode 5 gives clNormal, while SetCompressionLevel(clNormal) sets mode 6.
  if (mode == 0)
    Level = TZACompressionLevel::clNone;
  else if (mode <= 3)
    Level = TZACompressionLevel::clFastest;
  else if (mode <= 6)
    Level = TZACompressionLevel::clNormal;
  else
    Level = TZACompressionLevel::clMax;
}

// Modes 1–3 give 524288 and modes 7–9 give 1572864. Every other value, including 0 and 4–6, gives
// 1048576.
size_t TZABaseArchiver::ReadBlockForMode(uint8_t mode) {
  if (mode >= 1 && mode <= 3) return 524288;
  if (mode >= 7 && mode <= 9) return 1572864;
  return 1048576;
}

void TZABaseArchiver::SetSpanningMode(TZASpanningMode mode) {
  if (IsOpen) throw std::runtime_error("Cannot set spanning mode on open archive");
  Spanning = mode;
}

void TZABaseArchiver::OpenArchive() {
  // Only the text after the last '/' is checked. "dir/" has an empty name and throws native error
  // 9, while a name without a slash is taken whole.
  const size_t slash = FileNameValue.rfind('/');
  const std::string namePart = slash == std::string::npos ? FileNameValue : FileNameValue.substr(slash + 1);
  if (namePart.empty()) throw EZAException(9, {}, NameValue);
  const std::string fullPath = ResolvePath(FileNameValue, std::string());

  // An update that a crash interrupted is undone first, so the archive is
  // read as it was before that update.
  try {
    RecoverInterruptedUpdate(fullPath);
  } catch (const EZAUpdateFileError& e) {
    // The journal or the tail copy, not the archive: the user has to look there.
    throw EZAFileError("Cannot open file \"" + e.FilePath() + "\". " + e.code().message(), e.code().value(),
                       e.FilePath());
  } catch (const std::system_error& e) {
    throw EZAFileError("Cannot open file \"" + fullPath + "\". " + e.code().message(), e.code().value());
  }

  TZAArchiveOpenMode mode;
  struct stat st {};
  // Only a missing file means create. Any other stat failure falls through to the probe, where
  // whether the file opens read-write decides between Update and ReadOnly.
  if (::stat(FileNameValue.c_str(), &st) != 0 && errno == ENOENT) {
    mode = TZAArchiveOpenMode::Create;
  } else {
    int error = 0;
    TZAFile probe = TZAFile::Open(FileNameValue, O_RDWR, error);
    mode = probe.IsOpen() ? TZAArchiveOpenMode::Update : TZAArchiveOpenMode::ReadOnly;
  }

  // A previously open archive is applied and closed only now, after the new mode is known. Then
  // the skip list, counters, password state and report are reset for the new archive.
  CloseArchive();
  Skipped.clear();
  Unchanged = 0;
  PasswordState = TPasswordState::Unknown;
  Report = TZAUpdateReport();
  ReportStarted = false;

  int error = 0;
  if (mode == TZAArchiveOpenMode::Create) {
    // It will hold the user's private files: readable by its owner alone
    // until the user widens it (an existing archive keeps its mode).
    Dir.File = TZAFile::Open(FileNameValue, O_RDWR | O_CREAT | O_TRUNC, error, 0600);
    if (!Dir.File.IsOpen())
      throw EZAFileError("Cannot create file \"" + fullPath + "\". " + std::strerror(error), error);
    Dir.OpenMode = mode;
    Dir.Created = true;
    Dir.EndRecord = TZipEndRecord();
    Dir.CentralDirectoryOffset = 0;
  } else {
    Dir.File = TZAFile::Open(FileNameValue, mode == TZAArchiveOpenMode::Update ? O_RDWR : O_RDONLY, error);
    if (Dir.File.IsOpen()) {
      // A successful open of a folder or other non-regular file is still refused: EISDIR for a
      // folder, EINVAL otherwise. It then gets the same message as a refused open.
      struct stat opened {};
      if (::fstat(Dir.File.Descriptor(), &opened) != 0) error = errno;
      else if (!S_ISREG(opened.st_mode)) error = S_ISDIR(opened.st_mode) ? EISDIR : EINVAL;
    }
    if (error != 0) {
      // Reset before throwing, so the object holds no half-open file.
      Dir.Reset();
      throw EZAFileError("Cannot open file \"" + fullPath + "\". " + std::strerror(error), error);
    }
    Dir.OpenMode = mode;
    try {
      ReadArchiveDirectory(Dir, Options.OEMFileNames);
    } catch (const EZAException& e) {
      Dir.Reset();
      // Thrown again with this writer's NameValue as component name. Only the native code is kept;
      // the original arguments are not passed on.
      throw EZAException(e.NativeError(), {}, NameValue);
    } catch (const std::system_error& e) {
      Dir.Reset();
      throw EZAFileError("Cannot open file \"" + fullPath + "\". " + e.code().message(), e.code().value());
    }
  }
  struct stat opened {};
  if (::fstat(Dir.File.Descriptor(), &opened) == 0) {
    Dir.Device = static_cast<uint64_t>(opened.st_dev);
    Dir.Inode = static_cast<uint64_t>(opened.st_ino);
  }
  Dir.FullPath = fullPath;
  // IsOpen becomes true only after every step above succeeded, so a throw leaves the object
  // closed. AfterOpen runs last, with the archive already open.
  IsOpen = true;
  DoAfterOpen();
}

void TZABaseArchiver::CloseArchive() noexcept {
  if (IsOpen) {
    try {
      // Each step has its own catch, so a failed apply still lets the central-directory step and
      // the final close run.
      if (TransactionCount > 0) ApplyTransaction();
    } catch (...) {
    }
    try {
      if (Dir.File.IsOpen()) {
        Dir.File.ForgetSize();
        // The central directory of the current entries is written only when the file's size equals
        // StubSize.
        if (Dir.File.Size() == Dir.StubSize) WriteCentralDirectory(Dir.Current);
      }
    } catch (...) {
    }
  }
  CloseFileAndDirectory();
}

void TZABaseArchiver::CloseFileAndDirectory() noexcept {
  // Runs whether or not CloseArchive's steps succeeded. The early workers are released before Dir
  // is reset.
  IsOpen = false;
  TransactionCount = 0;
  ReleaseEarlyWorkers();
  Dir.Reset();
}

void TZABaseArchiver::BeginUpdate() {
  // Only the outermost call opens the archive if needed, clears every entry's ToProcess and Met
  // flags, and takes the snapshot that CancelUpdate restores. Nested calls only count.
  if (TransactionCount == 0) {
    if (!IsOpen) OpenArchive();
    if (Dir.OpenMode == TZAArchiveOpenMode::Read) throw EZAException(32, {}, NameValue);
    for (size_t i = 0; i < Dir.Current.Count(); ++i) {
      Dir.Current.SetToProcess(i, false);
      Dir.Current.SetMet(i, false);
    }
    Dir.Snapshot = Dir.Current;
  }
  ++TransactionCount;
}

void TZABaseArchiver::EndUpdate() {
  // Depth 1 applies the transaction and deeper levels unwind one step. At depth 0 nothing happens.
  if (TransactionCount == 1)
    ApplyTransaction();
  else if (TransactionCount > 1)
    --TransactionCount;
}

void TZABaseArchiver::CancelUpdate() {
  // The abandoned search's entries have no data in the file: drop them.
  if (TransactionCount > 0) Dir.Current = Dir.Snapshot;
  // The count drops straight to zero, whatever the nesting depth.
  TransactionCount = 0;
  ReleaseEarlyWorkers();
}

void TZABaseArchiver::ReleaseEarlyWorkers() noexcept {
  // The ahead list first: its jobs run on the pool.
  EarlyAhead.reset();
  EarlyPool.reset();
}

void TZABaseArchiver::AddFiles(const std::string& mask, uint32_t searchAttr, const std::string& exclusionMask) {
  // Throws native error 13 when closed. Unlike BeginUpdate, AddFiles does not open the archive
  // itself.
  if (!IsOpen) throw EZAException(13, {}, NameValue);
  TSearch search;
  search.Attr = searchAttr;
  if (!exclusionMask.empty()) search.Exclusions.push_back(exclusionMask);

  BeginUpdate();
  // Let the early workers go once the transaction is applied or given up,
  // whatever ends the search. Within a transaction the caller began (several
  // searches of one run) they stay for the next search and for the
  // transaction, so that its searches, too, list folders and compress the
  // files they find on the workers.
  struct TEarlyWorkers {
    TZABaseArchiver& Owner;
    // `early` is destroyed on every exit, normal or by exception, after EndUpdate or CancelUpdate
    // has run.
    ~TEarlyWorkers() {
      if (Owner.TransactionCount == 0) Owner.ReleaseEarlyWorkers();
    }
  } early{*this};
  // Workers are made only when ThreadCount is above 1 and none remain from an earlier search of
  // the same transaction. EarlyAhead runs on EarlyPool.
  if (ThreadCount > 1 && !EarlyPool) {
    EarlyPool = std::make_unique<TZAWorkerPool>(ThreadCount);
    EarlyAhead = std::make_unique<TZAEntryAhead>(*EarlyPool, kAheadBytes, kAheadFiles);
  }
  try {
    {
      std::lock_guard<std::mutex> guard(SearchLock());
      // WorkingBase holds the resolved base folder only while the lock is held. It is restored on
      // both the normal and the exception path.
      const std::string saved = WorkingBase;
      WorkingBase = ResolvePath(BaseDirValue, saved);
      try {
        // Done with before the transaction takes the early workers over.
        // Every folder below one the search enters is entered too, but for
        // those the exclusions leave out; the walk ahead skips the same.
        const std::string base = WorkingBase;
        // `search` and `base` are captured by reference and outlive `listings`, which ends with
        // this try block.
        TZAFolderPrefetch listings(EarlyPool.get(), kFoldersAhead, [&search, &base](const std::string& folder) {
          return !AnyMaskSelects(search.Exclusions, folder, true, base);
        });
        search.Listings = &listings;
        SearchMask(search, mask, WorkingBase, Options.Recurse);
        // Cleared on the normal path before `listings` is destroyed.
        search.Listings = nullptr;
      } catch (...) {
        WorkingBase = saved;
        throw;
      }
      WorkingBase = saved;
    }
    // EndUpdate sits inside the try, so a failure while applying the transaction also leads to
    // CancelUpdate.
    EndUpdate();
  } catch (...) {
    CancelUpdate();
    throw;
  }
}

void TZABaseArchiver::DoOverallProgress(double progress, TZAProcessOperation op, TZAProgressPhase phase,
                                        bool& cancel) {
  // Without a handler, progress is not reported and `cancel` keeps its value.
  if (OnOverallProgress) OnOverallProgress(*this, progress, op, phase, cancel);
}

void TZABaseArchiver::DoFileProgress(const std::string& fileName, double progress, TZAProcessOperation op,
                                     TZAProgressPhase phase, bool& cancel) {
  if (OnFileProgress) OnFileProgress(*this, fileName, progress, op, phase, cancel);
}

void TZABaseArchiver::DoConfirmOverwrite(const std::string& source, std::string& dest, bool& confirm) {
  if (OnConfirmOverwrite) {
    OnConfirmOverwrite(*this, source, dest, confirm);
    return;
  }
  // Without a handler the user is asked. With no AskUser installed, or any answer other than Yes,
  // YesToAll or NoToAll, the answer is No.
  const TZADialogButton answer =
      AskUser ? AskUser(OverwritePromptText(dest, source), {TZADialogButton::Yes, TZADialogButton::No,
                                                            TZADialogButton::NoToAll, TZADialogButton::YesToAll})
              : TZADialogButton::None;
  switch (answer) {
    case TZADialogButton::Yes:
      confirm = true;
      break;
    case TZADialogButton::YesToAll:
      confirm = true;
      // YesToAll and NoToAll also change OverwriteMode to omAlways or omNever, besides answering
      // for this file.
      Options.OverwriteMode = TZAOverwriteMode::omAlways;
      break;
    case TZADialogButton::NoToAll:
      confirm = false;
      Options.OverwriteMode = TZAOverwriteMode::omNever;
      break;
    default:
      confirm = false;
      break;
  }
}

void TZABaseArchiver::DoConfirmProcessFile(const std::string& fileName, TZAProcessOperation op, bool& confirm) {
  if (OnConfirmProcessFile) OnConfirmProcessFile(*this, fileName, op, confirm);
}

TZAAction TZABaseArchiver::DoProcessFileFailure(const std::string& fileName, TZAProcessOperation op,
                                                int nativeError, int errorCode, const std::string& message) {
  if (OnProcessFileFailure) {
    // The handler starts from fxaAbort, so a handler that leaves `action` untouched aborts.
    TZAAction action = TZAAction::fxaAbort;
    OnProcessFileFailure(*this, fileName, op, nativeError, errorCode, message, action);
    return action;
  }
  return DefaultFailurePrompt(AskUser, nativeError, message);
}

void TZABaseArchiver::DoDiskFull(int volume, const std::string& volumeFile, bool& cancel) {
  // With no handler, throws native error 65, "Disk is full".
  if (!OnDiskFull) throw EZAException(65, {}, NameValue);
  OnDiskFull(*this, volume, volumeFile, cancel);
}

void TZABaseArchiver::DoStoreFile(std::string& fileName, uint32_t& attr, std::string& comment,
                                  const std::string& original) {
  if (OnStoreFile) OnStoreFile(*this, fileName, attr, comment, original);
}

void TZABaseArchiver::DoFileSkipped(const TZASkippedFile& file) {
  if (OnFileSkipped) OnFileSkipped(*this, file);
}

void TZABaseArchiver::ReportSkipped(const std::string& path, TZASkipReason reason, bool byUser,
                                    const std::string& message, bool oldCopyKept) {
  // The entry is stored first, and the handler then sees the stored copy. OpenArchive is what
  // clears the list.
  Skipped.push_back({path, reason, byUser, message, oldCopyKept});
  DoFileSkipped(Skipped.back());
}

void TZABaseArchiver::DoAfterOpen() {
  if (AfterOpen) AfterOpen(*this);
}

void TZipArchiver::SetPassword(const std::string& password) { TZABaseArchiver::SetPassword(password); }

// Any non-zero compression mode uses deflate, and mode 0 stores.
uint16_t TZipArchiver::MethodForMode() const { return CompressionMode() != 0 ? kMethodDeflated : kMethodStored; }

}  // namespace arkwell::archive
