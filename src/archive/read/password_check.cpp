#include "archive/read/password_check.h"

#include <stop_token>

#include "archive/format/aes_cipher.h"
#include "archive/read/restore_texts.h"

namespace arkwell::archive {

namespace {

// AES entries checked here at most. Each check derives the entry's key (a
// thousand rounds of HMAC-SHA1 over its own salt, a millisecond), and the
// two-byte check refuses a wrong password 65535 times in 65536: a few
// entries tell it. The others are checked as they are read, before any of
// their bytes is written, and a refusal then is reported like one here.
constexpr size_t kAesEntriesChecked = 8;

}  // namespace

TPasswordCheck CheckPassword(const TZipReader& archive, const std::vector<size_t>& entries,
                             const std::vector<std::string>& passwordForms, TWorkerNotes& notes) {
  TPasswordCheck check;
  TEntryStream stream(archive, passwordForms);
  size_t checked = 0;
  size_t aesChecked = 0;
  std::vector<std::pair<size_t, std::string>> refused;
  for (size_t index : entries) {
    const TZipEntry& entry = archive.Entries()[index];
    if (!entry.Encrypted || entry.Kind == TZipEntryKind::Folder) continue;
    if (entry.Method == kMethodAes && aesChecked++ >= kAesEntriesChecked) continue;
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
