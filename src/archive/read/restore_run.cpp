/*
 * Runs a whole restore. On the calling thread it does the password check, the plan, the free-space
 * check and the folder creation; worker threads then write the files, and afterwards the folders
 * are finished. Notes gather in one TWorkerNotes and are handed to the events between stages, so
 * every callback runs on the calling thread. Each file goes through TRestoredFile: created in its
 * folder, filled by the entry stream's sink, rewound when another password form is tried, and
 * given its name by Commit only after the read returned Ok.
 */
#include <sys/stat.h>

#include <atomic>

#include "archive/read/entry_decrypter.h"
#include "archive/read/entry_workers.h"
#include "archive/read/password_check.h"
#include "archive/read/process_umask.h"
#include "archive/read/restore_plan.h"
#include "archive/read/restore_texts.h"
#include "archive/read/restored_file.h"
#include "archive/zip_restore.h"

namespace arkwell::archive {

namespace {

constexpr mode_t kUsualFileMode = 0644;

void Deliver(TWorkerNotes& notes, const TRestoreEvents& events) {
  for (TRestoreNote& note : notes.Take())
    if (events.OnNote) events.OnNote(note);
}

TRestoreResult Ended(TRestoreOutcome outcome, std::string message) {
  TRestoreResult result;
  result.Outcome = outcome;
  result.Message = std::move(message);
  return result;
}

// Writes one planned file; returns true when it was restored.
bool RestoreFile(const TZipReader& archive, TRestorePlan& plan, const TPlannedFile& file, mode_t umask,
                 TWorkerContext& context, std::atomic<uint64_t>& written) {
  const TZipEntry& entry = archive.Entries()[file.Entry];
  const auto target = [&] { return plan.Folders.PathOf(file.Folder) + "/" + file.Name; };
  // Returns false so that each failure path can end with one `return failed(error)`.
  const auto failed = [&](int error) {
    const std::string path = target();
    context.Notes.Post({TRestoreNoteKind::Failed, path, restore_texts::Failed(path, restore_texts::SystemError(error))});
    return false;
  };
  int error = 0;
  const std::shared_ptr<const TOwnedFd> folder = plan.Folders.Open(file.Folder, error);
  if (!folder) return failed(error);
  TRestoredFile out;
  if ((error = out.Create(folder->Get())) != 0) return failed(error);
  int writeError = 0;
  const TEntryReadOutcome read = context.Stream.Read(
      entry,
      [&](const uint8_t* data, size_t size) {
        writeError = out.Write(data, size);
        return writeError == 0;
      },
      [&] {
        writeError = out.Rewind();
        return writeError == 0;
      },
      context.Stop, &context.Progress);
  // Only Ok goes on to Commit, the one call that is given the file's name.
  switch (read.Result) {
    case TEntryReadResult::Ok:
      break;
    case TEntryReadResult::SinkFailed:
      return failed(writeError);
    case TEntryReadResult::Stopped:
      return false;
    case TEntryReadResult::Unsupported:
      context.Notes.Post({TRestoreNoteKind::Refused, entry.Name, restore_texts::Refused(entry.Name, read.Why)});
      return false;
    case TEntryReadResult::WrongPassword:
      context.Notes.Post(
          {TRestoreNoteKind::Damaged, entry.Name, restore_texts::Damaged(entry.Name, restore_texts::kPasswordRefused)});
      return false;
    case TEntryReadResult::Damaged:
      context.Notes.Post({TRestoreNoteKind::Damaged, entry.Name, restore_texts::Damaged(entry.Name, read.Why)});
      return false;
  }
  // For example, an entry mode of 0666 under a umask of 022 gives 0644; an entry without a mode
  // uses 0644 under the same mask.
  const mode_t mode = entry.UnixMode.value_or(kUsualFileMode) & ~umask;
  error = out.Commit(file.Name, mode, timespec{entry.ModifyTime, entry.ModifyNanos}, file.Replace);
  if (error == EEXIST && !file.Replace) {
    // Appeared since the plan looked: kept, as any existing file would be.
    const std::string path = target();
    context.Notes.Post({TRestoreNoteKind::Kept, path, restore_texts::Kept(path)});
    return false;
  }
  if (error != 0) return failed(error);
  // This adds the entry's directory size, the same figure the plan summed into TotalBytes.
  written.fetch_add(entry.Size, std::memory_order_relaxed);
  return true;
}

}  // namespace

TRestoreResult RestoreEntries(const TZipReader& archive, const std::vector<TRestoreItem>& items,
                              const TRestoreOptions& options, const TRestoreEvents& events) {
  const std::vector<std::string> forms = TEntryDecrypter::PasswordForms(options.Password);
  TWorkerNotes notes;

  std::vector<size_t> chosen;
  chosen.reserve(items.size());
  for (const TRestoreItem& item : items)
    if (item.Entry < archive.Entries().size()) chosen.push_back(item.Entry);
  const TPasswordCheck password = CheckPassword(archive, chosen, forms, notes);
  // A wrong password ends the restore before any plan or disk change.
  if (password.Wrong) return Ended(TRestoreOutcome::WrongPassword, restore_texts::kWrongPassword);
  Deliver(notes, events);

  const mode_t umask = ProcessUmask();
  TRestorePlan plan(umask);
  PlanRestore(archive, items, options, events, password.Refused,
              [&](TRestoreNote note) { notes.Post(std::move(note)); }, plan);
  Deliver(notes, events);
  // Entries the password check refused were not counted by the planner, so they are added here.
  const size_t skippedBefore = plan.Skipped + password.Refused.size();
  // The restore fails as a whole only when every item was unplaceable; the first check keeps an
  // empty item list from matching.
  if (plan.Unplaceable > 0 && plan.Unplaceable == items.size())
    return Ended(TRestoreOutcome::Failed, plan.FirstUnplaceable);
  if (auto shortage = CheckFreeSpace(archive, plan)) return Ended(TRestoreOutcome::NoSpace, *shortage);
  // This is the last point at which a stop leaves the disk untouched.
  if (events.Stop.stop_requested()) return Ended(TRestoreOutcome::Stopped, {});

  // From here on the disk changes: first the folders, 0700 until the end.
  for (TTargetFolders::TId id : plan.FoldersToCreate) plan.Folders.Create(id);
  // Files whose folder could not be made are reported one by one.
  std::vector<TPlannedFile> files;
  files.reserve(plan.Files.size());
  size_t skippedFolders = 0;
  // Planned files are moved into `files`, and the workers index only that vector from here on.
  for (TPlannedFile& file : plan.Files) {
    if (plan.Folders.State(file.Folder) == TTargetFolders::TState::Present) {
      files.push_back(std::move(file));
      continue;
    }
    const std::string path = plan.Folders.PathOf(file.Folder) + "/" + file.Name;
    notes.Post({TRestoreNoteKind::Failed, path, restore_texts::Failed(path, plan.Folders.Reason(file.Folder))});
    ++skippedFolders;
  }
  Deliver(notes, events);

  std::atomic<size_t> restored{0};
  std::atomic<uint64_t> written{0};
  RunEntryWorkers(archive, forms, options.Threads, files.size(), plan.TotalBytes, events,
                  [&](size_t index, TWorkerContext& context) {
                    if (RestoreFile(archive, plan, files[index], umask, context, written))
                      restored.fetch_add(1, std::memory_order_relaxed);
                  });
  // RunEntryWorkers has joined every worker by now, so no file is still being written into these
  // folders.
  plan.Folders.Finish();

  TRestoreResult result;
  result.Restored = restored.load();
  result.Bytes = written.load();
  const bool stopped = events.Stop.stop_requested();
  result.Outcome = stopped ? TRestoreOutcome::Stopped : TRestoreOutcome::Done;
  // Files a stop left unwritten count as skipped too.
  result.Skipped = skippedBefore + skippedFolders + (files.size() - result.Restored);
  return result;
}

}  // namespace arkwell::archive
