/*
 * Closes the archive file, empties both entry lists and the comment, and puts every other field
 * back to the value it is declared with.
 */
#include "archive/directory/dir_manager.h"

namespace arkwell::archive {

void TZADirManager::Reset() {
  File.Close();
  FullPath.clear();
  Device = 0;
  Inode = 0;
  OpenMode = TZAArchiveOpenMode::Read;
  Created = false;
  Current.Clear();
  Snapshot.Clear();
  Comment.clear();
  EndRecord = TZipEndRecord();
  HasZip64 = false;
  Zip64EndRecord = TZip64EndRecord();
  Zip64Locator = TZip64Locator();
  StubSize = 0;
  CentralDirectoryOffset = 0;
  RebuiltFromLocalHeaders = false;
}

}  // namespace arkwell::archive
