#pragma once

#include <vector>

#include "archive/directory/dir_item.h"
#include "archive/update/archive_file.h"
#include "archive/write/deflate_workers.h"
#include "archive/write/entry_check.h"

namespace arkwell::archive {

// Every entry of `current` that its transaction wrote (ToProcess, not a
// folder) is read back from `file` and checked: stored data against its
// CRC-32, deflated data against the CRC-32 of the compressed bytes the
// workers made, as `written` records them by local header offset (above the
// fast levels they also inflated them again; an entry without that record
// is inflated here). The data is still in the page cache, so this costs
// little. The entries are checked in groups on the pool's threads (the file
// is only read, at given offsets), a bounded number of groups at a time.
// Sorts `written` by offset. False when any entry disagrees.
bool VerifyWrittenEntries(TZAWorkerPool& pool, const TZAFile& file, const TZADirArray& current,
                          std::vector<TWrittenStream>& written);

}  // namespace arkwell::archive
