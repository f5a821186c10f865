#pragma once

#include <string>

namespace arkwell::archive {

// Where the tail copy of an update may go when the archive's own folder
// cannot take it. The copy is all that can undo an update cut short, so it
// must outlive a reboot.

// The program's persistent private folder: "arkwell/" under $XDG_CACHE_HOME
// (when it is an absolute path), else under ~/.cache; created with mode
// 0700, and an existing one must be this user's own folder (not a link) and
// is narrowed to 0700. Ends with "/". Throws EZAUpdateFileError when it
// cannot be had.
std::string PersistentPrivateFolder();

// Whether `folder` lies on a file system that lives in memory and is
// emptied at every reboot (tmpfs, ramfs). False when it cannot be told.
bool EmptiedAtReboot(const std::string& folder);

}  // namespace arkwell::archive
