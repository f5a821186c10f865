#pragma once

#include <string>

#include "archive/za_types.h"

namespace arkwell::archive {

// Path handling of the file search and of stored names. Paths are UTF-8 with
// "/" as separator; an absolute path begins with "/".

// The process's current directory (what an empty base stands for).
std::string CurrentDirectory();

// Collapses "//", "." and ".." lexically; keeps a trailing "/" when `path`
// had one. `path` must be absolute.
std::string NormalizeAbsolute(const std::string& path);

// `path` against `base`: an absolute path stands as it is, any other is
// appended to the base (the current directory when empty). The result is
// absolute and normalized, without a trailing "/" (except the root).
std::string ResolvePath(const std::string& path, const std::string& base);

// What follows the last "/" (empty for a path ending in "/").
std::string LastComponent(const std::string& path);
// Everything up to and including the last "/".
std::string FolderPart(const std::string& path);

// `path` relative to `base` when it lies inside it, else `path` unchanged.
std::string RelativeTo(const std::string& path, const std::string& base);

// The name an item is stored under: full path `path`, base `base` (resolved
// against `workingBase` first) and the store-path mode. Empty when nothing
// is left of the path (the root, or the base itself under a relative mode).
std::string FormStoredName(const std::string& path, const std::string& base, TZAStorePathMode mode,
                           const std::string& workingBase);

}  // namespace arkwell::archive
