#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "archive/zip_reader.h"

namespace arkwell::archive {

// Testing and extracting the entries of an open archive. Messages are
// Russian and reach the caller through TRestoreEvents, always on the
// calling thread; the work itself runs on one thread per core.

enum class TOverwriteRule {
  Never,    // an existing file is kept and reported
  IfNewer,  // replaced only when the entry's time is later than the file's
  Always,
  Ask,      // TRestoreEvents::OnAskOverwrite decides
};

enum class TOverwriteAnswer { Yes, No, YesToAll, NoToAll };

// One entry to restore and where it goes.
struct TRestoreItem {
  size_t Entry = 0;  // index into TZipReader::Entries()
  // The folder the user chose: followed where it is a link, created (with
  // its parents) where missing. Empty: the entry's own original folder, "/"
  // followed by the folder part of its stored name.
  std::string Folder;
  // Where under Folder; empty: the entry's name. Never leaves Folder: an
  // absolute path, "..", a drive letter, a backslash or a link already
  // under Folder on the way refuse the entry.
  std::string Path;
};

struct TRestoreOptions {
  std::string Password;  // UTF-8 as typed
  TOverwriteRule Overwrite = TOverwriteRule::Never;
  unsigned Threads = 0;  // 0: one per core
};

enum class TRestoreNoteKind {
  Refused,  // a name or an entry kind that is not restored
  Damaged,  // the entry's data does not check out
  Kept,     // an existing file left as it was
  Failed,   // the file could not be written
};

struct TRestoreNote {
  TRestoreNoteKind Kind = TRestoreNoteKind::Refused;
  std::string Name;  // the entry's name, or the target path for Kept and Failed
  std::string Text;  // the whole Russian line, without a prefix
};

struct TRestoreEvents {
  std::function<void(const TRestoreNote&)> OnNote;
  // Plain bytes written (or tested) so far, of the total.
  std::function<void(uint64_t done, uint64_t total)> OnProgress;
  // For TOverwriteRule::Ask: may `path`, which exists, be replaced by `entry`?
  // Without a handler nothing is replaced.
  std::function<TOverwriteAnswer(const std::string& path, const TZipEntry& entry)> OnAskOverwrite;
  std::stop_token Stop;
};

enum class TRestoreOutcome {
  Done,           // every item was handled (some may be skipped: see the notes)
  WrongPassword,  // found before anything was written
  NoSpace,        // found before anything was written
  Failed,         // a target folder cannot be used at all
  Stopped,        // stopped through the token; finished files stay, no half file
};

struct TRestoreResult {
  TRestoreOutcome Outcome = TRestoreOutcome::Done;
  std::string Message;    // the one Russian line of an outcome other than Done
  size_t Restored = 0;    // files written
  size_t Skipped = 0;     // items refused, damaged, kept or not written
  uint64_t Bytes = 0;     // plain bytes written
};

// Restores the items. Each file is written under a temporary name in its
// own folder and renamed over its final name only once its CRC-32 and size
// check out; times and permission bits come from the entry; folders this
// restore creates stay 0700 until the end. Free space and the password are
// checked before anything is written.
TRestoreResult RestoreEntries(const TZipReader& archive, const std::vector<TRestoreItem>& items,
                              const TRestoreOptions& options, const TRestoreEvents& events);

struct TTestResult {
  TRestoreOutcome Outcome = TRestoreOutcome::Done;  // Done, WrongPassword or Stopped
  std::string Message;
  size_t Good = 0;
  size_t Bad = 0;  // each named in a Damaged (or Refused, for an unknown method) note
};

// Reads every file entry and checks its CRC-32 and size.
TTestResult TestEntries(const TZipReader& archive, const std::string& password, const TRestoreEvents& events,
                        unsigned threads = 0);

// The entries that names or wildcards select: an entry whose name equals a
// pattern (a trailing "/" aside) together with everything under it when it
// is a folder, or whose name matches a pattern with "*" and "?" (letter
// case ignored). No patterns select every entry. In archive order.
std::vector<size_t> SelectEntries(const TZipReader& archive, const std::vector<std::string>& patterns);

}  // namespace arkwell::archive
