#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "archive/read/entry_workers.h"
#include "archive/zip_reader.h"

namespace arkwell::archive {

struct TPasswordCheck {
  // Fewer than half of the encrypted entries accept the password: it is
  // not the archive's. (A wrong password passes the one-byte check of
  // about one entry in 256; a damaged header fails it under the right one.)
  bool Wrong = false;
  // Entries that refused an accepted password, each reported as damaged.
  std::set<size_t> Refused;
};

// Checks the password against the encryption header of every encrypted
// entry among `entries` (of the first few AES entries: their keys are slow
// to derive, and the read checks the others), before anything is written.
// The refusals of an accepted password are posted as damaged entries.
TPasswordCheck CheckPassword(const TZipReader& archive, const std::vector<size_t>& entries,
                             const std::vector<std::string>& passwordForms, TWorkerNotes& notes);

}  // namespace arkwell::archive
