#pragma once

#include <cstdint>
#include <string>

#include "archive/update/archive_file.h"
#include "archive/directory/dir_item.h"
#include "archive/format/zip_records.h"

namespace arkwell::archive {

// How the archive file is open. Plain reading (0) is never chosen when
// opening; it is the mode a transaction refuses.
enum class TZAArchiveOpenMode : uint8_t { Read = 0, Create = 1, Update = 2, ReadOnly = 3 };

// Everything the writer knows about the open archive.
struct TZADirManager {
  TZAFile File;
  // The archive's full path as opened (its journal and tail copy lie beside
  // it) and its device and inode (the search never adds the archive itself).
  std::string FullPath;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  TZAArchiveOpenMode OpenMode = TZAArchiveOpenMode::Read;
  bool Created = false;
  TZADirArray Current;
  TZADirArray Snapshot;
  std::string Comment;
  TZipEndRecord EndRecord;
  bool HasZip64 = false;
  TZip64EndRecord Zip64EndRecord;
  TZip64Locator Zip64Locator;
  uint64_t StubSize = 0;
  uint64_t CentralDirectoryOffset = 0;
  // The central directory was unreadable and the entries were found by
  // scanning the local headers.
  bool RebuiltFromLocalHeaders = false;

  void Reset();
};

}  // namespace arkwell::archive
