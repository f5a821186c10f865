/*
 * Plans a restore without writing anything. Each item's entry is checked, placed under a target
 * folder, compared with any file already at that name under the overwrite rule, and gathered into
 * a TRestorePlan. TPlanner carries state across items: the rule, which an answer "to all" can
 * change; a map of targets, so that a later entry of the same name takes an earlier one's slot;
 * and the set of folders already queued for creation. Every skip goes through Skip, which counts
 * it and hands its note to the sink. CheckFreeSpace then sums the planned sizes for each file
 * system.
 */
#include "archive/read/restore_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <map>
#include <unordered_map>

#include "archive/read/entry_path.h"
#include "archive/read/restore_texts.h"

namespace arkwell::archive {

namespace {

constexpr mode_t kUsualFolderMode = 0755;

TRestoreNote Note(TRestoreNoteKind kind, std::string name, std::string text) {
  return TRestoreNote{kind, std::move(name), std::move(text)};
}

// Builds an absolute path from the first `count` components, each preceded by "/". For example,
// {"home","u","a.txt"} with a count of 2 gives "/home/u".
std::string Joined(const std::vector<std::string>& parts, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path;
}

// Compares seconds first and nanoseconds only on a tie; equal times are not newer, so IfNewer
// keeps the file.
bool Newer(const TZipEntry& entry, const struct stat& st) {
  if (entry.ModifyTime != st.st_mtim.tv_sec) return entry.ModifyTime > st.st_mtim.tv_sec;
  return entry.ModifyNanos > st.st_mtim.tv_nsec;
}

class TPlanner {
 public:
  TPlanner(const TZipReader& archive, const TRestoreOptions& options, const TRestoreEvents& events,
           const TNoteSink& note, TRestorePlan& plan)
      : Archive(archive), Rule(options.Overwrite), Events(events), NoteOut(note), Plan(plan) {}

  void Add(const TRestoreItem& item, const std::set<size_t>& damaged);

 private:
  void Skip(TRestoreNote note) {
    ++Plan.Skipped;
    NoteOut(std::move(note));
  }
  // Where the item goes: its folder and last component; false when refused.
  bool Place(const TRestoreItem& item, const TZipEntry& entry, TTargetFolders::TId& folder, std::string& last);
  void AddFile(const TRestoreItem& item, const TZipEntry& entry, TTargetFolders::TId folder, std::string last);
  bool MayReplace(const std::string& path, const TZipEntry& entry, const struct stat& existing);

  const TZipReader& Archive;
  TOverwriteRule Rule;
  const TRestoreEvents& Events;
  const TNoteSink& NoteOut;
  TRestorePlan& Plan;
  // Each target once; a later entry of the same name (an archive may hold
  // both) takes the earlier one's place.
  std::map<std::pair<TTargetFolders::TId, std::string>, size_t> Targets;
  std::set<TTargetFolders::TId> Creating;
};

bool TPlanner::Place(const TRestoreItem& item, const TZipEntry& entry, TTargetFolders::TId& folder,
                     std::string& last) {
  // An item's own Path, when given, replaces the entry's stored name.
  const std::string& name = item.Path.empty() ? entry.Name : item.Path;
  const TEntryPath path = CheckEntryPath(name);
  if (!path.Usable()) {
    Skip(Note(TRestoreNoteKind::Refused, entry.Name, restore_texts::Refused(entry.Name, path.Refusal)));
    return false;
  }
  if (path.IsTop()) {
    // The target folder itself, which is there or will be made for the rest.
    if (entry.Kind != TZipEntryKind::Folder)
      Skip(Note(TRestoreNoteKind::Refused, entry.Name, restore_texts::Refused(entry.Name, restore_texts::kBadName)));
    return false;
  }
  const std::vector<std::string>& parts = path.Components;
  size_t under = 0;  // components taken into the root
  std::string root = item.Folder;
  if (root.empty()) {
    if (parts.size() < 2) {
      Skip(Note(TRestoreNoteKind::Refused, entry.Name, restore_texts::Refused(entry.Name, restore_texts::kNoOriginalFolder)));
      return false;
    }
    under = parts.size() - 1;
    root = Joined(parts, under);
  }
  TTargetFolders& folders = Plan.Folders;
  folder = folders.Root(root);
  if (folders.State(folder) == TTargetFolders::TState::Blocked) {
    const std::string text = restore_texts::FolderUnusable(root, folders.Reason(folder));
    // Only the first unplaceable item's message is kept; RestoreEntries reports it when every item
    // was unplaceable.
    if (Plan.Unplaceable++ == 0) Plan.FirstUnplaceable = text;
    Skip(Note(TRestoreNoteKind::Failed, entry.Name, text));
    return false;
  }
  // Registers each intermediate folder under the root; a blocked one anywhere along the way shows
  // in the last one's state.
  for (size_t i = under; i + 1 < parts.size(); ++i) folder = folders.Child(folder, parts[i]);
  last = parts.back();
  if (folders.State(folder) == TTargetFolders::TState::Blocked) {
    Skip(Note(TRestoreNoteKind::Refused, entry.Name, restore_texts::Refused(entry.Name, folders.Reason(folder))));
    return false;
  }
  return true;
}

bool TPlanner::MayReplace(const std::string& path, const TZipEntry& entry, const struct stat& existing) {
  switch (Rule) {
    case TOverwriteRule::Never:
      return false;
    case TOverwriteRule::IfNewer:
      return Newer(entry, existing);
    case TOverwriteRule::Always:
      return true;
    case TOverwriteRule::Ask:
      break;
  }
  // Ask without a callback keeps the existing file.
  if (!Events.OnAskOverwrite) return false;
  switch (Events.OnAskOverwrite(path, entry)) {
    case TOverwriteAnswer::Yes:
      return true;
    case TOverwriteAnswer::No:
      return false;
    // Answers "to all" change Rule itself, so the rest of this plan is decided without asking
    // again.
    case TOverwriteAnswer::YesToAll:
      Rule = TOverwriteRule::Always;
      return true;
    case TOverwriteAnswer::NoToAll:
      Rule = TOverwriteRule::Never;
      return false;
  }
  return false;
}

void TPlanner::AddFile(const TRestoreItem&, const TZipEntry& entry, TTargetFolders::TId folder, std::string last) {
  TTargetFolders& folders = Plan.Folders;
  TPlannedFile file;
  // The index comes from pointer arithmetic, so `entry` must be an element of Archive.Entries().
  file.Entry = static_cast<size_t>(&entry - Archive.Entries().data());
  file.Folder = folder;
  file.Name = last;
  if (folders.State(folder) == TTargetFolders::TState::Present) {
    int error = 0;
    const auto fd = folders.Open(folder, error);
    struct stat st {};
    if (!fd) {
      Skip(Note(TRestoreNoteKind::Failed, entry.Name,
                restore_texts::Failed(folders.PathOf(folder), restore_texts::SystemError(error))));
      return;
    }
    // AT_SYMLINK_NOFOLLOW looks at a symlink at that name itself, not at its target.
    if (fstatat(fd->Get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      const std::string path = folders.PathOf(folder) + "/" + last;
      if (S_ISDIR(st.st_mode)) {
        Skip(Note(TRestoreNoteKind::Failed, path, restore_texts::Failed(path, restore_texts::kFolderInPlace)));
        return;
      }
      if (!MayReplace(path, entry, st)) {
        Skip(Note(TRestoreNoteKind::Kept, path, restore_texts::Kept(path)));
        return;
      }
      file.Replace = true;
    }
  } else if (Creating.insert(folder).second) {
    Plan.FoldersToCreate.push_back(folder);
  }
  const auto key = std::make_pair(folder, last);
  // A second entry with the same target takes over the earlier slot. TotalBytes swaps the old size
  // for the new one, and Replace stays as the first look at the folder set it.
  if (auto earlier = Targets.find(key); earlier != Targets.end()) {
    TPlannedFile& replaced = Plan.Files[earlier->second];
    Plan.TotalBytes -= Archive.Entries()[replaced.Entry].Size;
    Plan.TotalBytes += entry.Size;
    replaced.Entry = file.Entry;
    return;
  }
  Targets.emplace(key, Plan.Files.size());
  Plan.TotalBytes += entry.Size;
  Plan.Files.push_back(std::move(file));
}

void TPlanner::Add(const TRestoreItem& item, const std::set<size_t>& damaged) {
  // Indices past the directory are dropped without a note.
  if (item.Entry >= Archive.Entries().size()) return;
  const TZipEntry& entry = Archive.Entries()[item.Entry];
  if (entry.Kind == TZipEntryKind::Symlink || entry.Kind == TZipEntryKind::Special) {
    const char* why = entry.Kind == TZipEntryKind::Symlink ? restore_texts::kSymlinkEntry : restore_texts::kSpecialEntry;
    Skip(Note(TRestoreNoteKind::Refused, entry.Name, restore_texts::Refused(entry.Name, why)));
    return;
  }
  if (damaged.count(item.Entry)) return;  // reported by the password check
  TTargetFolders::TId folder = 0;
  std::string last;
  if (!Place(item, entry, folder, last)) return;
  if (entry.Kind == TZipEntryKind::File) {
    AddFile(item, entry, folder, std::move(last));
    return;
  }
  TTargetFolders& folders = Plan.Folders;
  const TTargetFolders::TId id = folders.Child(folder, last);
  if (folders.State(id) == TTargetFolders::TState::Blocked) {
    Skip(Note(TRestoreNoteKind::Refused, entry.Name, restore_texts::Refused(entry.Name, folders.Reason(id))));
    return;
  }
  // A folder entry sets its child's mode (0755 when the entry has none) and its time. Only a
  // missing folder is queued; an existing one is not created again.
  const timespec modified{entry.ModifyTime, entry.ModifyNanos};
  folders.SetFinal(id, entry.UnixMode.value_or(kUsualFolderMode), &modified);
  if (folders.State(id) == TTargetFolders::TState::Missing && Creating.insert(id).second)
    Plan.FoldersToCreate.push_back(id);
}

}  // namespace

void PlanRestore(const TZipReader& archive, const std::vector<TRestoreItem>& items, const TRestoreOptions& options,
                 const TRestoreEvents& events, const std::set<size_t>& damaged, const TNoteSink& note,
                 TRestorePlan& plan) {
  TPlanner planner(archive, options, events, note, plan);
  for (const TRestoreItem& item : items) planner.Add(item, damaged);
}

std::optional<std::string> CheckFreeSpace(const TZipReader& archive, TRestorePlan& plan) {
  struct TDisk {
    uint64_t Needed = 0;
    uint64_t Available = 0;
    uint64_t Block = 1;
    std::string Folder;
  };
  std::map<dev_t, TDisk> disks;
  std::unordered_map<TTargetFolders::TId, dev_t> deviceOf;
  for (const TPlannedFile& file : plan.Files) {
    auto known = deviceOf.find(file.Folder);
    if (known == deviceOf.end()) {
      const std::string probe = plan.Folders.SpaceProbe(file.Folder);
      struct stat st {};
      struct statvfs vfs {};
      // A file whose folder cannot be probed is left out of the sums, and its write reports any
      // problem later.
      if (stat(probe.c_str(), &st) != 0 || statvfs(probe.c_str(), &vfs) != 0) continue;  // the write will say
      known = deviceOf.emplace(file.Folder, st.st_dev).first;
      TDisk& disk = disks[st.st_dev];
      if (disk.Folder.empty()) {
        disk.Folder = probe;
        // The first folder seen on a device sets its fragment size, with 4096 when zero is
        // reported, and the space available to unprivileged users.
        disk.Block = vfs.f_frsize ? vfs.f_frsize : 4096;
        disk.Available = static_cast<uint64_t>(vfs.f_bavail) * disk.Block;
      }
    }
    TDisk& disk = disks[known->second];
    const uint64_t size = archive.Entries()[file.Entry].Size;
    // Each file is rounded up to whole blocks. With 4096-byte blocks, a 5000-byte file needs 8192
    // and an empty file needs 0.
    disk.Needed += (size + disk.Block - 1) / disk.Block * disk.Block;
  }
  for (const auto& [device, disk] : disks)
    if (disk.Needed > disk.Available) return restore_texts::NoSpace(disk.Folder, disk.Needed, disk.Available);
  return std::nullopt;
}

}  // namespace arkwell::archive
