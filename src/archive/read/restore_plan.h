#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/read/target_folders.h"
#include "archive/zip_restore.h"

namespace arkwell::archive {

// One file a restore will write.
struct TPlannedFile {
  size_t Entry = 0;
  TTargetFolders::TId Folder = 0;
  std::string Name;      // the last component, in Folder
  bool Replace = false;  // a file of that name is there and is to be replaced
};

// What a restore will do, found before anything is written: the target
// folders (looked at, not yet created), the files to write, and the notes
// about the items it will not restore.
struct TRestorePlan {
  explicit TRestorePlan(mode_t umask) : Folders(umask) {}

  TTargetFolders Folders;
  std::vector<TPlannedFile> Files;
  // Folders to create (the parents of the files and the folder entries).
  std::vector<TTargetFolders::TId> FoldersToCreate;
  uint64_t TotalBytes = 0;
  size_t Skipped = 0;
  // Items that could not go anywhere because their chosen folder cannot be
  // used; when that is every item, the restore as a whole failed.
  size_t Unplaceable = 0;
  std::string FirstUnplaceable;  // the message of the first of them
};

using TNoteSink = std::function<void(TRestoreNote)>;

// Plans the items. Entries in `damaged` (found by the password check) are
// reported and left out. Questions about existing files go to the events'
// OnAskOverwrite, on this thread.
void PlanRestore(const TZipReader& archive, const std::vector<TRestoreItem>& items, const TRestoreOptions& options,
                 const TRestoreEvents& events, const std::set<size_t>& damaged, const TNoteSink& note,
                 TRestorePlan& plan);

// The shortage message when a file system lacks room for the files planned
// on it; nothing when they all fit.
std::optional<std::string> CheckFreeSpace(const TZipReader& archive, TRestorePlan& plan);

}  // namespace arkwell::archive
