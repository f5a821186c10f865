#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "archive/write/deflate_workers.h"
#include "archive/directory/dir_manager.h"
#include "archive/write/entry_check.h"
#include "archive/write/entry_ahead.h"
#include "archive/write/keys_ahead.h"
#include "archive/write/read_back_check.h"
#include "archive/failure_prompt.h"
#include "archive/search/folder_listing.h"
#include "archive/format/name_encoding.h"
#include "archive/format/random_source.h"
#include "archive/za_events.h"
#include "archive/za_exception.h"
#include "archive/za_types.h"
#include "archive/versions/version_archive.h"

namespace arkwell::archive {

// The ZIP writer of a backup run. Paths and names are UTF-8 with "/" as the
// separator. Typical use:
//
//   Tmyclass zip;
//   zip.SetFileName("/backups/Docs.zip");
//   zip.SetPassword(password);                      // empty: no encryption
//   zip.OpenArchive();                              // update if present, else create
//   zip.SetCompressionLevel(TZACompressionLevel::clNormal);
//   zip.Options.StorePath = TZAStorePathMode::spFullPath;
//   zip.SetBaseDir("/home/user/docs");
//   zip.AddFiles("*.doc", kBackupSearchAttr);      // one transaction per call
//   zip.CloseArchive();                             // never throws
//
// Errors are EZAException (and EZAFileError when the archive file cannot be
// created or opened); a source file that fails is settled per entry by the
// failure prompt (OnProcessFileFailure, else DefaultFailurePrompt via AskUser).
class TZABaseArchiver {
 public:
  TZABaseArchiver();
  virtual ~TZABaseArchiver();
  TZABaseArchiver(const TZABaseArchiver&) = delete;
  TZABaseArchiver& operator=(const TZABaseArchiver&) = delete;

  // Properties.
  const std::string& FileName() const { return FileNameValue; }
  void SetFileName(const std::string& path) { FileNameValue = path; }
  // UTF-8 as given; the cipher takes its CP1251 form (UTF-8 bytes when CP1251
  // cannot hold it).
  const std::string& Password() const { return PasswordText; }
  virtual void SetPassword(const std::string& password);
  TZACompressionLevel CompressionLevel() const { return Level; }
  void SetCompressionLevel(TZACompressionLevel level);
  uint8_t CompressionMode() const { return Mode; }
  // 0..9; a larger value throws code 5 and changes nothing.
  void SetCompressionMode(int mode);
  // Bytes of source data compressed at a time for the current mode.
  size_t ReadBlockSize() const { return ReadBlockForMode(Mode); }
  static size_t ReadBlockForMode(uint8_t mode);
  const std::string& BaseDir() const { return BaseDirValue; }
  void SetBaseDir(const std::string& dir) { BaseDirValue = dir; }
  // Folder of an update's tail copy when the archive's own folder cannot
  // take it; empty means the program's persistent private folder
  // ($XDG_CACHE_HOME/arkwell, else ~/.cache/arkwell). A folder on a file
  // system that a reboot empties (tmpfs) never takes it: the update fails
  // then, before the archive changes.
  const std::string& TempDir() const { return TempDirValue; }
  void SetTempDir(const std::string& dir) { TempDirValue = dir; }
  TZACryptoAlgorithm EncryptionMethod() const { return Encryption; }
  void SetEncryptionMethod(TZACryptoAlgorithm method) { Encryption = method; }
  TZip64Mode Zip64Mode() const { return Zip64; }
  void SetZip64Mode(TZip64Mode mode) { Zip64 = mode; }
  bool UnicodeFilenames() const { return UnicodeNames; }
  void SetUnicodeFilenames(bool on) { UnicodeNames = on; }
  TZASpanningMode SpanningMode() const { return Spanning; }
  // Throws std::runtime_error while the archive is open.
  void SetSpanningMode(TZASpanningMode mode);
  const std::string& SFXStub() const { return SfxStubValue; }
  void SetSFXStub(const std::string& path) { SfxStubValue = path; }
  bool InMemory() const { return InMemoryValue; }
  bool ExtractCorruptedFiles() const { return ExtractCorrupted; }
  void SetExtractCorruptedFiles(bool on) { ExtractCorrupted = on; }
  std::string CurrentVersion() const { return "5.03 "; }
  void SetCurrentVersion(const std::string&) {}
  // Whether the entries a transaction wrote are checked before it commits:
  // every entry read back from the file (stored data against its CRC-32,
  // deflated data against the compressed bytes made) and, above the fast
  // levels, each compressed block inflated again on its worker and compared
  // with what was read. On unless a benchmark measures what the check costs.
  bool VerifyWrites() const { return VerifyWritesValue; }
  void SetVerifyWrites(bool on) { VerifyWritesValue = on; }
  // Threads that compress entries: one per core unless set (at least one).
  // The archive's bytes are the same whatever the number.
  unsigned Threads() const { return ThreadCount; }
  void SetThreads(unsigned threads) { ThreadCount = threads < 1 ? 1 : threads; }
  // Incremental updating: every entry written gets an extended-time field
  // with its modification time, and a file (or folder) found again whose
  // entry has the same size and that same time, and the encryption the
  // password now asks for, is left as it is: neither read nor compressed,
  // carried over unchanged. A password other than the one the archive's
  // entries were encrypted with makes every file count as changed.
  bool Incremental() const { return IncrementalValue; }
  void SetIncremental(bool on) { IncrementalValue = on; }
  // Files and folders found unchanged since OpenArchive.
  size_t UnchangedFiles() const { return Unchanged; }
  // Versions: the version archive the next applied transaction writes, ""
  // for none (see versions/version_archive.h). With one set, the
  // transaction also takes out every entry whose file its searches did not
  // meet again (deleted since, or no longer selected), except those that
  // `keep` names (the task entries missing as a whole, such as a drive that
  // is not mounted: a name ending in "/" keeps everything under it, another
  // name that entry alone); each entry it replaces or takes out goes, as
  // stored, into the version archive, which is written and synced before
  // the update commits and is undone with it. Its folder must exist. An
  // update that changes nothing writes none. Several searches of one run
  // go into one transaction (BeginUpdate, AddFiles..., EndUpdate), so that
  // the files of one search are not taken for deleted by another.
  void SetVersionArchive(const std::string& path, std::vector<std::string> keep = {});
  const std::string& VersionArchive() const { return VersionArchivePath; }
  // What the applied transactions did since OpenArchive.
  const TZAUpdateReport& UpdateReport() const { return Report; }
  // A component name, put in front of error texts when not empty.
  const std::string& Name() const { return NameValue; }
  void SetName(const std::string& name) { NameValue = name; }

  TZAOptions Options;
  std::vector<std::string> FileMasks;
  std::vector<std::string> ExclusionMasks;
  std::vector<std::string> NoCompressionMasks;
  TZASpanningOptions SpanningOptions;

  // Events.
  TZAProgressEvent OnOverallProgress;
  TZAFileProgressEvent OnFileProgress;
  TZAConfirmProcessFileEvent OnConfirmProcessFile;
  TZAOnStoreFileEvent OnStoreFile;
  TZAConfirmOverwriteEvent OnConfirmOverwrite;
  TZAProcessFileFailureEvent OnProcessFileFailure;
  TZAOnDiskFullEvent OnDiskFull;
  TZANotifyEvent AfterOpen;
  // Raised for every file left out of the archive, as it happens; the same
  // records are kept in SkippedFiles().
  TZAFileSkippedEvent OnFileSkipped;

  // How the default prompts reach the user (failure prompt, overwrite box).
  TZAAskUser AskUser = AskUserOnStderr;
  // Source of the encryption headers' random bytes.
  TZARandomSource RandomSource = SystemRandomBytes;

  // Operations.
  void OpenArchive();
  void CloseArchive() noexcept;
  void BeginUpdate();
  void EndUpdate();
  void CancelUpdate();
  void AddFiles(const std::string& mask, uint32_t searchAttr = kBackupSearchAttr,
                const std::string& exclusionMask = std::string());

  bool Active() const { return IsOpen; }
  int UpdateCount() const { return TransactionCount; }
  // The in-memory directory (read-only view for callers and tests).
  const TZADirArray& Directory() const { return Dir.Current; }
  TZAArchiveOpenMode OpenMode() const { return Dir.OpenMode; }
  // Every file left out since OpenArchive, in the order it happened.
  const std::vector<TZASkippedFile>& SkippedFiles() const { return Skipped; }

 protected:
  // The method of new entries for the current mode.
  virtual uint16_t MethodForMode() const = 0;

  // Event dispatchers: the handler when one is assigned, else the default.
  virtual void DoOverallProgress(double progress, TZAProcessOperation op, TZAProgressPhase phase, bool& cancel);
  virtual void DoFileProgress(const std::string& fileName, double progress, TZAProcessOperation op,
                              TZAProgressPhase phase, bool& cancel);
  virtual void DoConfirmOverwrite(const std::string& source, std::string& dest, bool& confirm);
  virtual void DoConfirmProcessFile(const std::string& fileName, TZAProcessOperation op, bool& confirm);
  // The failure hook of entry writing.
  virtual TZAAction DoProcessFileFailure(const std::string& fileName, TZAProcessOperation op, int nativeError,
                                         int errorCode, const std::string& message);
  virtual void DoDiskFull(int volume, const std::string& volumeFile, bool& cancel);
  virtual void DoStoreFile(std::string& fileName, uint32_t& attr, std::string& comment, const std::string& original);
  virtual void DoAfterOpen();
  virtual void DoFileSkipped(const TZASkippedFile& file);

 private:
  // Bytes of the entry being written that have not reached the file yet,
  // so that an entry goes out in a few large writes (a small one in one,
  // its header already final).
  struct TPendingOutput {
    std::vector<uint8_t> Bytes;
    size_t Used = 0;
    uint64_t Start = 0;  // file offset of Bytes[0]
  };
  // Working values of one applied transaction.
  struct TTransactionState {
    size_t StartIndex = 0;
    uint64_t CutPosition = 0;
    std::unique_ptr<TZATempFile> Temp;
    // The archive's size before the transaction; whether its bytes have
    // been changed yet; the journal that covers the change.
    uint64_t OldEnd = 0;
    bool Changed = false;
    std::string JournalPath;
    bool Abort = false;
    uint64_t TotalBytes = 0;
    uint64_t DoneBytes = 0;
    TPendingOutput Output;
    // The read block buffer, shared by the transaction's entries.
    std::unique_ptr<uint8_t[]> Input;
    size_t InputSize = 0;
    // What made the entry being written fail, for the skip record.
    TZASkipReason FailureReason = TZASkipReason::IgnoredByUser;
    // The entry being written needs Zip64 whatever its size said.
    bool ForceZip64 = false;
    // The compressing threads, the small files compressed ahead on them (with
    // more than one thread), the keys of AES entries derived ahead on them,
    // the next entry to look at for those, and the block buffers kept from
    // one entry to the next. Declared after what their jobs use, so that
    // they are gone first.
    std::unique_ptr<TZAWorkerPool> Pool;
    std::unique_ptr<TZAEntryAhead> Ahead;
    std::unique_ptr<TZAKeysAhead> Keys;
    // The read-back check of the entries written so far, on the same threads.
    std::unique_ptr<TZAReadBackCheck> Check;
    TZAFolderHandle SourceFolder;  // the folder of the last source looked at
    size_t AheadCursor = 0;
    std::vector<std::unique_ptr<TZABlockJob>> SpareJobs;
    // The version archive being made, under its temporary name, and what
    // goes into it; whether it has its own name yet.
    std::unique_ptr<TZATempFile> VersionTemp;
    TZAVersionContent Version;
    bool VersionPlaced = false;
    // What the update does, for the report.
    size_t Replaced = 0;
    size_t Removed = 0;
    std::vector<std::string> ReplacedNames;  // of the file entries it replaces
    // What the writer recorded of the entry being written (its attempts'
    // deflated or encrypted data, by the offset of its local header, with
    // the CRC-32 of its compressed bytes, checked against their input on
    // the workers); the read-back check compares the file with the last.
    std::vector<TWrittenStream> WrittenStreams;
  };
  // One AddFiles search: the filter, the exclusion list and every folder
  // entered so far by device and inode, the starting one included: a link
  // back up the tree, or a second path to a folder, is not followed.
  struct TSearch {
    uint32_t Attr = 0;
    std::vector<std::string> Exclusions;
    std::set<std::pair<uint64_t, uint64_t>> Entered;
    bool Started = false;
    bool AheadFull = false;  // the early workers' list was full once: no more offers
    TZAFolderPrefetch* Listings = nullptr;  // how folders are listed (ahead, when there are workers)
  };

  // Transaction application (update_transaction.cpp).
  void ApplyTransaction();
  // Incremental and versioned updates (versioned_update.cpp): the entries
  // that stay keep their place, what is new or replaced goes to the end, and
  // what the update replaces or takes out is kept in the version archive.
  bool KeepsLayout() const { return IncrementalValue || !VersionArchivePath.empty(); }
  // Orders the directory and chooses the cut; false when nothing changes.
  bool ArrangeKeepingLayout(TTransactionState& tx);
  // Where the append cut lies, or nothing when the archive is better compacted.
  std::optional<uint64_t> AppendCut(const std::vector<size_t>& stay, uint64_t liveBytes) const;
  uint64_t CompactCut(const std::vector<size_t>& stay, size_t& prefix) const;
  bool KeptWhileMissing(std::string_view name) const;
  void WriteVersionArchiveOf(TTransactionState& tx);
  void PlaceVersionArchive(TTransactionState& tx);
  void CountUpdate(const TTransactionState& tx);
  void RollBack(TTransactionState& tx);
  void PrepareCut(TTransactionState& tx);
  void Commit(TTransactionState& tx);
  void RollBackKeepingJournal(TTransactionState& tx);
  void RollBackOrKeepJournal(TTransactionState& tx) noexcept;
  // Where the archive is cut: the first entry of the snapshot that changes
  // (StartIndex) and the offset behind which everything is rewritten.
  void ChooseCut(TTransactionState& tx) const;
  // Writes or carries over every entry from StartIndex on; false when the
  // user aborted.
  bool WriteEntriesFromCut(TTransactionState& tx);
  // Cuts off what a failed attempt at an entry wrote from `entryStart` on.
  void DropEntryAttempt(TTransactionState& tx, uint64_t entryStart);
  // Hands the entry at `index` to the read-back check once its bytes are in
  // the file, if the transaction wrote it.
  void CheckWhenWritten(TTransactionState& tx, size_t index);
  // Thrown by entry writing when the source changed while it was read.
  struct TSourceChanged {};
  // Thrown by entry writing for a source that is no failure to ask about
  // but never goes into an archive: a link that leads nowhere, a FIFO, a
  // socket, a device.
  struct TSourceLeftOut {
    TZASkipReason Reason;
  };
  // Thrown when deflated data outgrew the classic fields of its header.
  struct TNeedsZip64 {};
  void CarryOver(TTransactionState& tx, size_t index);
  void WriteCentralDirectory(const TZADirArray& dir);
  enum class TEntryOutcome { Written, Ignored, Aborted };
  TEntryOutcome WriteEntryWithPrompt(TTransactionState& tx, size_t index);

  // Entry writing (entry_writer.cpp).
  void WriteNewEntry(TTransactionState& tx, TDirItem& item);
  // The name bytes of a new entry; sets its UTF-8 flag and raw name.
  TEncodedName NameForEntry(TDirItem& item) const;
  // Opens the entry's source and looks at it, unless the worker's copy in
  // `ahead` is of the file as it is now (else `ahead` is let go).
  void OpenEntrySource(TTransactionState& tx, const TDirItem& item, std::unique_ptr<TZAAheadJob>& ahead,
                       TZAFile& source, struct stat& st);
  // The central and local header fields known before the data is written.
  TZipLocalHeader StartEntryHeaders(const TTransactionState& tx, TDirItem& item, uint64_t offset,
                                    uint64_t sourceSize, size_t nameSize) const;
  // The local header again, with the CRC-32 and sizes the data gave.
  void FinishEntryHeaders(TTransactionState& tx, const TDirItem& item, TZipLocalHeader& local, uint64_t offset,
                          bool& givenUp);
  // False when the two passes of an encrypted source read different data.
  // `ahead`: the source already read and compressed by a worker, or null.
  bool CompressSource(TTransactionState& tx, TDirItem& item, TZAFile& source, uint64_t sourceSize,
                      const TZAAheadJob* ahead);
  // The steps of CompressSource over the working values of one source: the
  // encryption header after the first pass over the source, the output of a
  // worker that compressed the file ahead, the stored loop, the deflate
  // pipeline, and the central header's CRC-32 and sizes at the end.
  struct TSourceStream;
  void WriteEncryptionHeader(TTransactionState& tx, TSourceStream& s);
  void TakeAheadOutput(TTransactionState& tx, TSourceStream& s);
  void StoreSource(TTransactionState& tx, TSourceStream& s);
  void DeflateSource(TTransactionState& tx, TSourceStream& s);
  void WriteOldestBlock(TTransactionState& tx, TSourceStream& s);
  bool FinishSourceHeader(TTransactionState& tx, TSourceStream& s);
  // Output bytes in the pending buffer are final: encrypted and counted; or
  // copied there first.
  // With AES, `encryptedAlready` when a worker has applied the cipher.
  void EmitOutput(TTransactionState& tx, TSourceStream& s, uint8_t* out, size_t size, bool encryptedAlready = false);
  void EmitCopy(TTransactionState& tx, TSourceStream& s, const uint8_t* data, size_t size,
                bool encryptedAlready = false);
  // AES: the salt and password check first; each deflated block encrypted
  // on a worker, then written in order with the authentication code taken
  // over it.
  void WriteAesHeader(TTransactionState& tx, TSourceStream& s);
  void WriteEncryptedBlock(TTransactionState& tx, TSourceStream& s);
  // The progress events before a block; false (and the transaction
  // aborted) when the user cancelled.
  bool ReportBlockProgress(TTransactionState& tx, const TDirItem& item, double fileProgress);
  // The transaction's share done, for the overall progress.
  static double OverallPercent(const TTransactionState& tx);
  // Offers the small files of the entries after `index` to be compressed ahead.
  void ScheduleAhead(TTransactionState& tx, size_t index);
  // Offers a file to be compressed ahead when it is one read block or less
  // at a compressing level; false when the list holds all it may, so that
  // files go ahead in the order of their entries.
  bool OfferAhead(TZAEntryAhead& ahead, const std::string& path, int mode, uint64_t size) const;
  // Whether the blocks compressed at this level are inflated again on their
  // worker. Not at levels 1-3: there inflating costs a fifth of the run,
  // where the user asked for speed, and the read-back still proves that the
  // file holds exactly the bytes the compressor made.
  bool InflateCheckAt(int mode) const { return VerifyWritesValue && mode > kLastFastLevel; }
  static constexpr int kLastFastLevel = 3;
  void WriteArchiveBytes(TTransactionState& tx, const uint8_t* data, size_t size, bool& givenUp);
  // The entry's pending output: room for `size` more bytes (writing out
  // what is pending first when it does not fit; null when that write was
  // given up), bytes added at the end, everything written out, or bytes
  // replaced at a file offset, in the buffer while they are still there.
  uint8_t* ReserveOutput(TTransactionState& tx, size_t size, bool& givenUp);
  void QueueOutput(TTransactionState& tx, const uint8_t* data, size_t size, bool& givenUp);
  void FlushOutput(TTransactionState& tx, bool& givenUp);
  void PatchOutput(TTransactionState& tx, uint64_t at, const uint8_t* data, size_t size, bool& givenUp);
  static uint8_t* InputBuffer(TTransactionState& tx, size_t size);

  // File search (file_search.cpp).
  void SearchMask(TSearch& search, const std::string& mask, const std::string& folder, bool recurse);
  bool AddFoundItem(TSearch& search, const std::string& folder, const TListed& item);
  // False when the item is not taken; `unchanged` then tells whether that is
  // because its entry already holds it as it is (incremental).
  bool TakeIntoDirectory(const std::string& fullPath, const TListed& item, size_t& index, TDirItem& entry,
                         bool& unchanged);
  // Incremental: whether the entry at `at` still holds the found item as it is.
  bool EntryIsUnchanged(size_t at, const std::string& name, const TListed& item);
  // Whether the password opens the archive's encrypted entries, asked of
  // the first that could be carried over and two more.
  bool PasswordFitsEntry(size_t at);
  bool PasswordOpensEntry(size_t at) const;
  // The AES strength of an entry (see aes_cipher.h); 0 for the traditional cipher or none.
  uint8_t AesKindOfEntry(size_t at) const;
  // The extended-time field of an entry written now from a source in state `st`.
  static TZAExtraField ExtendedTimeFieldFor(const struct stat& st);

  void CloseFileAndDirectory() noexcept;
  // Lets the early workers of AddFiles go, with what they compressed ahead.
  void ReleaseEarlyWorkers() noexcept;
  void ReportSkipped(const std::string& path, TZASkipReason reason, bool byUser, const std::string& message,
                     bool oldCopyKept = false);
  std::string PasswordBytes() const;

  std::string FileNameValue;
  std::string PasswordText;
  TZACompressionLevel Level = TZACompressionLevel::clFastest;
  uint8_t Mode = 1;
  std::string BaseDirValue;
  std::string TempDirValue;
  TZACryptoAlgorithm Encryption = TZACryptoAlgorithm::caPkzipClassic;
  TZip64Mode Zip64 = TZip64Mode::zmDisabled;
  bool UnicodeNames = false;
  TZASpanningMode Spanning = TZASpanningMode::smNone;
  std::string SfxStubValue;
  bool InMemoryValue = false;
  bool ExtractCorrupted = false;
  std::string NameValue;
  bool VerifyWritesValue = true;
  bool IncrementalValue = false;
  std::string VersionArchivePath;
  std::vector<std::string> KeptPrefixes;
  TZAUpdateReport Report;
  bool ReportStarted = false;
  size_t Unchanged = 0;
  // Whether the password opens the entries of the open archive.
  enum class TPasswordState : uint8_t { Unknown, Fits, Refused };
  TPasswordState PasswordState = TPasswordState::Unknown;
  unsigned ThreadCount = DefaultWriterThreads();
  // Workers started when an AddFiles search begins, so that the first small
  // files found are compressed while the search goes on; the transaction
  // takes them over (the ahead list is declared after the pool it uses).
  std::unique_ptr<TZAWorkerPool> EarlyPool;
  std::unique_ptr<TZAEntryAhead> EarlyAhead;

  TZADirManager Dir;
  bool IsOpen = false;
  int TransactionCount = 0;
  std::string WorkingBase;
  std::vector<TZASkippedFile> Skipped;
};

// The ZIP form: PKWARE signatures, method 8 for modes 1..9 and 0 for mode 0.
class TZipArchiver : public TZABaseArchiver {
 public:
  void SetPassword(const std::string& password) override;

 protected:
  uint16_t MethodForMode() const override;
};

// The program's writer; adds nothing.
class Tmyclass : public TZipArchiver {};

}  // namespace arkwell::archive
