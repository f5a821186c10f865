#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace arkwell::archive {

// The rollback journal of an archive update. It lies beside the archive and
// is written and synced before the first byte of the archive changes; it
// names the synced copy of the archive's tail, the offset where the archive
// was cut and the archive's old end. An update removes it only after the
// archive itself is synced, so a journal found at the next open means the
// update did not finish, and replaying it gives back the archive's old bytes.
//
// A journal is written in two steps: first it names the tail copy before
// the copy is made (so a crash while copying leaves no copy nobody knows
// of), then, once the copy is complete and synced, one byte arms it. Only an
// armed journal is replayed; an unarmed one means the archive was never
// touched, and only the copy goes. Once the updated archive is synced, the
// same byte marks the journal committed, before the copy is removed: an
// armed journal whose copy is missing is then never taken for a finished
// update (the copy may have lived where a reboot empties the folder).
//
// An update that keeps what it replaces writes a version archive beside the
// archive in the same transaction: made under a temporary name (created
// before the journal names it), filled once the journal is armed, renamed to
// its own name only once the updated archive is on the disk, and before the
// journal is marked committed. Replaying the journal removes it: the
// temporary file while it is there, else the renamed one (which the rename
// never put over another file). A committed update keeps it.
struct TZAJournalRecord {
  std::string TailPath;  // empty when nothing lay behind the cut
  uint64_t CutPosition = 0;
  uint64_t OldEnd = 0;
  bool Armed = false;
  bool Committed = false;
  // The version archive's temporary and own names; empty without one.
  std::string VersionTempPath;
  std::string VersionPath;
};

// Where the journal of the archive at `archivePath` lives.
std::string JournalPathFor(const std::string& archivePath);

// Writes the journal whole and syncs it and its folder; throws
// std::system_error (the archive has not been touched then).
void WriteJournal(const std::string& journalPath, const TZAJournalRecord& record);

// Arms a journal written unarmed (one byte, synced); throws std::system_error.
void ArmJournal(const std::string& journalPath);

// Marks an armed journal committed: the updated archive is on the disk (one
// byte, synced); throws std::system_error.
void MarkJournalCommitted(const std::string& journalPath);

// The record of a complete journal; nothing when the file is missing or was
// not written to its end (such a journal never let the archive change).
// `exists` tells whether a file was there at all. Throws EZAUpdateFileError
// when something other than a file is there (a folder).
std::optional<TZAJournalRecord> ReadJournal(const std::string& journalPath, bool& exists);

// Removes a file and syncs its folder, so the removal survives a power cut.
void RemoveDurably(const std::string& path);

// Syncs the folder that holds `path`, so a file created or removed there
// survives a power cut.
void SyncFolderOf(const std::string& path);

// Removes the version archive of an update that did not commit (see
// TZAJournalRecord); throws std::system_error.
void DropVersionArchive(const TZAJournalRecord& record);

// Replays the journal an interrupted update left beside `archivePath`: the
// archive gets back its bytes of before the update, then the journal and the
// tail copy go; a committed journal's update stands, and only the copy and
// the journal go. Returns whether a journal was found. Throws
// EZAUpdateFileError (or std::system_error for the archive) when the archive
// cannot be restored, and EZAJournalError when an armed journal that is not
// committed has lost its copy; the journal then stays for a later try or for
// the user to look at.
bool RecoverInterruptedUpdate(const std::string& archivePath);

}  // namespace arkwell::archive
