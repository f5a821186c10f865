#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arkwell::archive {

// A stored name made safe to restore under a folder: its components, none
// of them empty, "." or "..". A name that would leave the folder (absolute,
// "..", a drive letter, a backslash form) or that no file system can hold
// (a NUL byte, no name at all) is refused with a Russian reason. A name made
// of "." alone ("./", as some tools store the top folder) has no components:
// it is the folder itself.
struct TEntryPath {
  std::vector<std::string> Components;
  const char* Refusal = nullptr;  // restore_texts reason; null when usable
  bool Usable() const { return Refusal == nullptr; }
  bool IsTop() const { return Usable() && Components.empty(); }
};

TEntryPath CheckEntryPath(std::string_view name);

}  // namespace arkwell::archive
