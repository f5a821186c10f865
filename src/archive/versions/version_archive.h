#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/directory/dir_item.h"
#include "archive/update/archive_file.h"

namespace arkwell::archive {

// A version archive keeps what one update of an archive replaced or took
// out: each such entry exactly as it was stored (its local header, name,
// extra field and data, compressed and encrypted as they were), and one
// more entry, the record of the names the update added, so that a restore
// as of an earlier update can leave out what did not exist then. It is a
// complete ZIP archive that any reader opens with the archive's password.
//
// The record is a stored-or-deflated entry named kAddedNamesEntry that
// carries the extra field kVersionRecordFieldId; its data is each added
// stored name followed by a zero byte. It is never encrypted: the names
// are in the central directories in clear anyway.
inline constexpr const char* kAddedNamesEntry = ".arkwell-added";
inline constexpr uint16_t kVersionRecordFieldId = 0x4B41;
inline constexpr const char* kVersionRecordMark = "added-1";

// What one version archive holds.
struct TZAVersionContent {
  // Entries of `source`'s directory, each with its data where the directory
  // says it lies in `source`.
  std::vector<TDirItem> Kept;
  std::vector<std::string> AddedNames;
};

// Writes the version archive into `out` from its start and syncs it.
// `oemNames`: how the record's name is encoded, as the archive's own.
// Throws EZAException (46 on a short write, 8 when an entry's data is not
// where its header says) or std::system_error.
void WriteVersionArchive(TZAFile& out, const TZAFile& source, const TZAVersionContent& content, bool oemNames);

// Whether an entry of a version archive is its record of added names.
bool IsAddedNamesRecord(const std::string& storedName, const std::vector<TZAExtraField>& extra);
// The names a record's plain data lists.
std::vector<std::string> ParseAddedNames(const std::string& data);

}  // namespace arkwell::archive
