#pragma once

#include <string>
#include <vector>

namespace arkwell::archive {

// Wildcard match of a whole text against a pattern, ignoring letter case:
// "*" any run of characters (separators included), "?" any one character;
// the pattern "*.*" matches everything.
bool WildcardMatch(const std::string& text, const std::string& pattern);

// Does mask `mask` select `path` (an absolute path; a folder's path ends in
// "/")? Used for exclusion masks and NoCompressionMasks. A relative mask is
// taken relative to `workingBase`, or against the last component alone when
// it holds no separator.
bool MaskSelects(const std::string& mask, const std::string& path, bool isFolder,
                 const std::string& workingBase);
// Whether any of `masks` selects `path`, as MaskSelects.
bool AnyMaskSelects(const std::vector<std::string>& masks, const std::string& path, bool isFolder,
                    const std::string& workingBase);

}  // namespace arkwell::archive
