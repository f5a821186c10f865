#include "archive/read/entry_path.h"

#include "archive/read/restore_texts.h"

namespace arkwell::archive {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

TEntryPath Refuse(const char* reason) {
  TEntryPath path;
  path.Refusal = reason;
  return path;
}

}  // namespace

TEntryPath CheckEntryPath(std::string_view name) {
  // Each of these would put the file somewhere else than the name reads
  // under the target folder, on this system or on the one that made it.
  if (name.find('\0') != std::string_view::npos) return Refuse(restore_texts::kBadName);
  if (name.find('\\') != std::string_view::npos) return Refuse(restore_texts::kBackslash);
  if (!name.empty() && name.front() == '/') return Refuse(restore_texts::kAbsolutePath);
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') return Refuse(restore_texts::kDriveLetter);
  TEntryPath path;
  size_t pos = 0;
  while (pos <= name.size()) {
    size_t slash = name.find('/', pos);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view part = name.substr(pos, slash - pos);
    if (part == "..") return Refuse(restore_texts::kParentFolder);
    if (!part.empty() && part != ".") path.Components.emplace_back(part);
    pos = slash + 1;
  }
  if (path.Components.empty() && name.find('.') == std::string_view::npos) return Refuse(restore_texts::kBadName);
  return path;
}

}  // namespace arkwell::archive
