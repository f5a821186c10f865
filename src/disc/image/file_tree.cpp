/*
 * Builds and searches the in-memory tree an image is laid out from, and derives the 8-bit short
 * names and 8.3 aliases of its entries. TFileTree owns every directory and entry through vectors
 * of unique_ptr. Folders reach their children through raw pointers held in both Children and
 * ChildrenByFoldedName, and AppendEntry fills both. Growing the vectors does not move the objects
 * their unique_ptrs own, so those raw pointers stay valid while the tree lives. The counts in
 * TTreeLimits cap both vectors. MakeAlias83 asks a caller-supplied predicate which candidate
 * aliases are already in use.
 */
#include "disc/image/file_tree.h"

#include "disc/image/text_convert.h"
#include "text/code_pages.h"

namespace arkwell::disc {

namespace {

constexpr std::size_t kShortNameFallbackLength = 12;
constexpr std::size_t kShortNameMaxBytes = 15;

}  // namespace

std::string MakeShortName(std::u16string_view alias, std::u16string_view long_name, bool is_file) {
  std::u16string_view source = alias;
  // With no alias, the first 12 UTF-16 units of the long name are used: "Quarterly report.pdf"
  // becomes "Quarterly re".
  if (source.empty()) source = long_name.substr(0, kShortNameFallbackLength);
  std::string name = text::Utf16ToCp1251Lossy(source);
  if (name.size() > kShortNameMaxBytes) name.resize(kShortNameMaxBytes);
  // A file's name must contain a dot. At 15 bytes the last byte is dropped to make room, so the
  // name never grows past 15; "Quarterly re" becomes "Quarterly re.".
  if (is_file && name.find('.') == std::string::npos) {
    if (name.size() == kShortNameMaxBytes) name.pop_back();
    name += '.';
  }
  return name;
}

namespace {

constexpr std::u16string_view kAliasSpecials = u"!#$%&'()-@^_`{}~";

bool ValidAliasChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         kAliasSpecials.find(c) != std::u16string_view::npos;
}

char16_t AliasChar(char16_t c) {
  if (!ValidAliasChar(c)) return u'_';
  // Valid lower-case letters are upper-cased. Every other character that is not valid, including
  // any non-ASCII one, becomes '_'.
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool IsValid83(std::u16string_view name) {
  const std::size_t dot = name.find(u'.');
  const std::u16string_view basis = name.substr(0, dot);
  const std::u16string_view extension =
      dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);
  // Accepts a basis of 1 to 8 characters and an extension of 0 to 3 with no second dot. Lower-case
  // letters pass, so a name such as "readme.txt" is returned unchanged, case included.
  if (basis.empty() || basis.size() > 8 || extension.size() > 3) return false;
  if (extension.find(u'.') != std::u16string_view::npos) return false;
  for (char16_t c : basis)
    if (!ValidAliasChar(c)) return false;
  for (char16_t c : extension)
    if (!ValidAliasChar(c)) return false;
  return true;
}

}  // namespace

std::u16string MakeAlias83(std::u16string_view long_name,
                           const std::function<bool(const std::string&)>& taken) {
  if (IsValid83(long_name)) return std::u16string(long_name);
  // Spaces and periods are dropped from the basis; the extension follows the last period.
  std::size_t last_dot = long_name.rfind(u'.');
  if (last_dot == 0) last_dot = std::u16string_view::npos;  // ".profile": no extension
  std::u16string basis, extension;
  const std::u16string_view basis_part = long_name.substr(0, last_dot);
  for (char16_t c : basis_part)
    if (c != u' ' && c != u'.') basis += AliasChar(c);
  if (last_dot != std::u16string_view::npos) {
    for (char16_t c : long_name.substr(last_dot + 1)) {
      if (c == u' ') continue;
      // Only the first three non-space characters are kept: "html" becomes "HTM".
      if (extension.size() == 3) break;
      extension += AliasChar(c);
    }
  }
  if (basis.empty()) basis = u"_";
  // With the basis "MYFILEV2TAR" and the extension "GZ", the first candidate is "MYFILE~1.GZ",
  // then "MYFILE~2.GZ", and so on.
  for (unsigned n = 1; n < 1000000; ++n) {
    const std::string digits = "~" + std::to_string(n);
    // "~1" leaves six characters of the basis, "~10" five, and so on.
    std::u16string alias = basis.substr(0, 8 - digits.size());
    for (char c : digits) alias += static_cast<char16_t>(c);
    if (!extension.empty()) alias += u'.' + extension;
    // With a null predicate the "~1" candidate is accepted at once. The predicate receives the
    // candidate in the 8-bit code page.
    if (!taken || !taken(text::Utf16ToCp1251Lossy(alias))) return alias;
  }
  // Reached only when a million candidates are all taken; it returns the first eight characters of
  // the basis with no extension.
  return basis.substr(0, 8);
}

TFileTree::TFileTree(TTreeLimits limits) : TreeLimits(limits) {
  auto root = std::make_unique<TDirEntry>();
  root->Parent = root.get();
  root->Name8 = "ROOT_DIR";
  root->Name = u"ROOT_DIR";
  // The root must be the first element, because Root() returns DirectoryList.front().
  DirectoryList.push_back(std::move(root));
}

TDirEntry* TFileTree::FindFolder(std::u16string_view folder_path) {
  TDirEntry* folder = &Root();
  std::size_t pos = 0;
  // The <= keeps the last component, which has no backslash after it. Empty components are
  // skipped, so "\A\B" visits "", "A" and "B", and an empty path stops at the root.
  while (pos <= folder_path.size()) {
    std::size_t end = folder_path.find(u'\\', pos);
    if (end == std::u16string_view::npos) end = folder_path.size();
    const std::u16string_view part = folder_path.substr(pos, end - pos);
    if (!part.empty()) {
      TFileEntry* child = FindChild(*folder, part);
      // The lookup also fails when the name belongs to a file rather than a folder.
      if (child == nullptr || child->Subdirectory == nullptr) return nullptr;
      folder = child->Subdirectory;
    }
    pos = end + 1;
  }
  return folder;
}

TFileEntry* TFileTree::FindChild(const TDirEntry& folder, std::u16string_view long_name) const {
  // Names are compared after FoldCase, so two names that differ only in case refer to the same
  // child.
  const auto it = folder.ChildrenByFoldedName.find(FoldCase(long_name));
  return it == folder.ChildrenByFoldedName.end() ? nullptr : it->second;
}

TFileEntry* TFileTree::AppendEntry(TDirEntry& folder, std::u16string_view long_name) {
  // MaxEntries counts directory entries too, because AddDirectory creates its entry through this
  // method.
  if (EntryList.size() >= TreeLimits.MaxEntries) return nullptr;
  auto entry = std::make_unique<TFileEntry>();
  entry->InsertionIndex = static_cast<std::uint32_t>(EntryList.size());
  TFileEntry* raw = entry.get();
  EntryList.push_back(std::move(entry));
  folder.Children.push_back(raw);
  // On a duplicate folded name, emplace keeps the existing mapping. For that reason InsertFile and
  // AddDirectory call FindChild first.
  folder.ChildrenByFoldedName.emplace(FoldCase(long_name), raw);
  return raw;
}

TDirEntry* TFileTree::AddDirectory(TDirEntry& parent, std::u16string_view name,
                                   const TSystemTime& time) {
  // The 217-character cap also keeps the length within the uint8_t LongNameLength.
  if (name.empty() || name.size() > kMaxLongNameLength) return nullptr;
  if (name.find(u'\\') != std::u16string_view::npos) return nullptr;
  // The root counts toward MaxDirectories, so the default of 65000 allows 64999 added
  // subdirectories.
  if (DirectoryList.size() >= TreeLimits.MaxDirectories) return nullptr;
  // Every check runs before AppendEntry, so a rejected name leaves no entry behind in the parent.
  if (FindChild(parent, name) != nullptr) return nullptr;
  TFileEntry* entry = AppendEntry(parent, name);
  if (entry == nullptr) return nullptr;

  auto dir = std::make_unique<TDirEntry>();
  dir->Parent = &parent;
  dir->Name = std::u16string(name);
  dir->Entry = entry;
  dir->CreationIndex = static_cast<std::uint32_t>(DirectoryList.size());

  entry->LongName = std::u16string(name);
  entry->SecondLongName = entry->LongName;
  entry->LongNameLength = static_cast<std::uint8_t>(name.size());
  // Directories get a short name without the dot that files receive.
  entry->ShortName = MakeShortName({}, name, /*is_file=*/false);
  entry->ShortNameLength = static_cast<std::uint8_t>(entry->ShortName.size());
  entry->ModificationTime = time;
  entry->Attributes = kAttrDirectory;
  // Setting Subdirectory is what makes IsDirectory true for this entry.
  entry->Subdirectory = dir.get();
  dir->Name8 = entry->ShortName;

  TDirEntry* raw = dir.get();
  DirectoryList.push_back(std::move(dir));
  return raw;
}

}  // namespace arkwell::disc
