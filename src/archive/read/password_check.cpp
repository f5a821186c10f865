#include "archive/read/password_check.h"

#include <stop_token>

#include "archive/read/restore_texts.h"

namespace arkwell::archive {

TPasswordCheck CheckPassword(const TZipReader& archive, const std::vector<size_t>& entries,
                             const std::vector<std::string>& passwordForms, TWorkerNotes& notes) {
  TPasswordCheck check;
  TEntryStream stream(archive, passwordForms);
  size_t checked = 0;
  std::vector<std::pair<size_t, std::string>> refused;
  for (size_t index : entries) {
    const TZipEntry& entry = archive.Entries()[index];
    if (!entry.Encrypted || entry.Kind == TZipEntryKind::Folder) continue;
    const TEntryReadOutcome outcome = stream.CheckPassword(entry);
    if (outcome.Result == TEntryReadResult::Unsupported) continue;  // the read reports it
    ++checked;
    if (outcome.Result == TEntryReadResult::Ok) continue;
    refused.emplace_back(index, outcome.Result == TEntryReadResult::WrongPassword ? restore_texts::kPasswordRefused
                                                                                  : outcome.Why);
  }
  if (checked > 0 && (checked - refused.size()) * 2 < checked) {
    check.Wrong = true;
    return check;
  }
  for (auto& [index, why] : refused) {
    check.Refused.insert(index);
    const std::string& name = archive.Entries()[index].Name;
    notes.Post(TRestoreNote{TRestoreNoteKind::Damaged, name, restore_texts::Damaged(name, why)});
  }
  return check;
}

}  // namespace arkwell::archive
