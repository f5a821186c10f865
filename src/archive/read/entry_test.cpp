/*
 * Tests every file entry of an archive by reading it in full and writing nothing. A password check
 * over the encrypted entries comes first and can end the test before any read. Worker threads then
 * read the remaining files through a sink that keeps nothing, and each outcome is counted as good
 * or bad. The check's notes reach the events on the calling thread before the workers start, and
 * RunEntryWorkers hands over the notes the workers post.
 */
#include <atomic>

#include "archive/read/entry_decrypter.h"
#include "archive/read/entry_workers.h"
#include "archive/read/password_check.h"
#include "archive/read/restore_texts.h"
#include "archive/zip_restore.h"

namespace arkwell::archive {

TTestResult TestEntries(const TZipReader& archive, const std::string& password, const TRestoreEvents& events,
                        unsigned threads) {
  const std::vector<std::string> forms = TEntryDecrypter::PasswordForms(password);
  std::vector<size_t> files;
  uint64_t total = 0;
  for (size_t i = 0; i < archive.Entries().size(); ++i) {
    const TZipEntry& entry = archive.Entries()[i];
    // Folders carry no data to check, so they count in neither `files` nor `total`; `total` is the
    // progress denominator handed to the workers.
    if (entry.Kind == TZipEntryKind::Folder) continue;
    files.push_back(i);
    total += entry.Size;
  }
  TTestResult result;
  TWorkerNotes notes;
  const TPasswordCheck check = CheckPassword(archive, files, forms, notes);
  if (check.Wrong) {
    result.Outcome = TRestoreOutcome::WrongPassword;
    result.Message = restore_texts::kWrongPassword;
    return result;
  }
  for (TRestoreNote& note : notes.Take())
    if (events.OnNote) events.OnNote(note);
  std::erase_if(files, [&](size_t i) { return check.Refused.count(i) > 0; });

  std::atomic<size_t> good{0};
  RunEntryWorkers(archive, forms, threads, files.size(), total, events, [&](size_t index, TWorkerContext& context) {
    const TZipEntry& entry = archive.Entries()[files[index]];
    // The sink takes and drops each piece, and the rewind always succeeds, so the read's own
    // CRC-32, size and authentication checks are the whole test.
    const TEntryReadOutcome read =
        context.Stream.Read(
            entry, [](const uint8_t*, size_t) { return true; }, [] { return true; }, context.Stop, &context.Progress);
    switch (read.Result) {
      case TEntryReadResult::Ok:
        good.fetch_add(1, std::memory_order_relaxed);
        break;
      case TEntryReadResult::Unsupported:
        context.Notes.Post({TRestoreNoteKind::Refused, entry.Name, restore_texts::Refused(entry.Name, read.Why)});
        break;
      case TEntryReadResult::WrongPassword:
        context.Notes.Post({TRestoreNoteKind::Damaged, entry.Name,
                            restore_texts::Damaged(entry.Name, restore_texts::kPasswordRefused)});
        break;
      case TEntryReadResult::Damaged:
      case TEntryReadResult::SinkFailed:
        context.Notes.Post({TRestoreNoteKind::Damaged, entry.Name, restore_texts::Damaged(entry.Name, read.Why)});
        break;
      case TEntryReadResult::Stopped:
        break;
    }
  });
  result.Good = good.load();
  // `files` had the refusals removed, so adding them back gives every file entry. For example, 10
  // files with 2 refused and 6 good gives Bad = 8 + 2 - 6 = 4.
  result.Bad = files.size() + check.Refused.size() - result.Good;
  if (events.Stop.stop_requested()) {
    result.Outcome = TRestoreOutcome::Stopped;
    // After a stop, Good keeps what was read before it, and Bad is reset to the check's refusals
    // alone.
    result.Bad = check.Refused.size();  // the rest was not read
  }
  return result;
}

}  // namespace arkwell::archive
