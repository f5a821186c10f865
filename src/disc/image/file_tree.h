// The tree of files a disc image is laid out from: the root directory, its
// subdirectories and the file entries, in the order they were inserted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "disc/image/find_data.h"

namespace arkwell::disc {

struct TDirEntry;

// Supplies a file's bytes instead of its source file: fills `into` with the
// bytes from `offset` on; false when the data cannot be had.
using TDataSource = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;

struct TFileEntry {
  // Name in the primary volume: the source's 8.3 alias where the file system
  // has one, else the first 12 UTF-16 characters of the long name, in the
  // 8-bit code page; a file's short name always holds a ".". Up to 15 bytes.
  std::string ShortName;
  std::u16string LongName;                // Joliet and ISO9660:1999 names
  std::u16string SecondLongName;          // UDF names
  std::optional<std::string> SourcePath;  // UTF-8; none for an entry without a file
  TSystemTime ModificationTime;           // local time
  // The zone offset (15-minute units) in force at ModificationTime, so that a
  // summer file burnt in winter still names the instant it was changed; none
  // when the entry has no source moment (the volume's offset is used then).
  std::optional<std::int8_t> ModificationZone;
  std::uint64_t Size = 0;
  // Sector offset within the file-data area, or an absolute sector when
  // AbsoluteExtent is set. Set when the image is laid out.
  std::uint32_t Extent = 0;
  std::uint8_t AbsoluteExtent = 0;
  std::uint32_t Attributes = 0;
  std::uint8_t ShortNameLength = 0;
  std::uint8_t LongNameLength = 0;
  // Linux opens every source by its UTF-8 path; kept for entries made by callers
  // that distinguish the two forms.
  std::uint8_t WidePath = 0;
  TDataSource DataSource;
  TDirEntry* Subdirectory = nullptr;
  TFileEntry* SharedExtent = nullptr;

  // Position in the order of insertion across the whole tree.
  std::uint32_t InsertionIndex = 0;
  // Names as recorded, fixed when the image is laid out: Joliet directory
  // records hold at most 110 characters and UDF identifiers at most 127.
  std::u16string JolietName;
  std::u16string UdfName;
  // UDF bridge: the sector of the entry's file entry (files only), its unique id.
  std::uint32_t UdfEntrySector = 0;
  std::uint64_t UdfUniqueId = 0;

  bool IsDirectory() const { return Subdirectory != nullptr; }
};

struct TDirEntry {
  TDirEntry* Parent = nullptr;  // the root's parent is the root itself
  std::u16string Name;
  std::string Name8;            // the 8-bit name
  TFileEntry* Entry = nullptr;  // this directory's entry in its parent (none for the root)
  std::vector<TFileEntry*> Children;
  std::uint32_t CreationIndex = 0;

  // Values the layout computes.
  std::uint32_t Depth = 0;
  std::uint16_t PathTableNumber = 0;
  std::uint32_t IsoExtentSize = 0;    // bytes, a multiple of 2048
  std::uint32_t IsoExtentOffset = 0;  // sectors from the start of the ISO directory area
  std::uint32_t JolietExtentSize = 0;
  std::uint32_t JolietExtentOffset = 0;
  std::uint32_t UdfEntrySector = 0;  // the directory's UDF file entry
  std::uint32_t UdfFidBytes = 0;     // its file identifier descriptors
  std::uint64_t UdfUniqueId = 0;

  // Children by their case-folded long name, for the lookups of InsertFile.
  std::unordered_map<std::u16string, TFileEntry*> ChildrenByFoldedName;
};

struct TTreeLimits {
  std::size_t MaxEntries = 200000;     // file and directory entries
  std::size_t MaxDirectories = 65000;  // the root included
};

inline constexpr std::size_t kMaxLongNameLength = 217;

enum class TInsertOutcome {
  None,      // missing source, a directory, or an unknown folder
  NotAdded,  // skipped by the add-file event, name too long, or the tree is full
  Entry,     // the entry that holds the file
};

struct TInsertResult {
  TInsertOutcome Outcome = TInsertOutcome::None;
  TFileEntry* Entry = nullptr;
};

// Short name of a new entry: the alias when there is one, else the first 12
// UTF-16 characters of the long name; a file's gets "." when it has none.
std::string MakeShortName(std::u16string_view alias, std::u16string_view long_name, bool is_file);
// The 8.3 alias the original platform gives a long name: the name itself when
// it is a valid 8.3 name, else up to six characters of its basis, "~N" and up
// to three of its extension, upper case, N the first number whose alias
// `taken` (upper-case 8-bit text) does not report.
std::u16string MakeAlias83(std::u16string_view long_name,
                           const std::function<bool(const std::string&)>& taken);

class TFileTree {
 public:
  explicit TFileTree(TTreeLimits limits = {});
  TFileTree(const TFileTree&) = delete;
  TFileTree& operator=(const TFileTree&) = delete;

  TDirEntry& Root() { return *DirectoryList.front(); }
  const TDirEntry& Root() const { return *DirectoryList.front(); }
  // Directories in creation order, the root first.
  const std::vector<std::unique_ptr<TDirEntry>>& Directories() const { return DirectoryList; }
  // Entries in insertion order.
  const std::vector<std::unique_ptr<TFileEntry>>& Entries() const { return EntryList; }
  const TTreeLimits& Limits() const { return TreeLimits; }

  // Resolves a folder path of backslash-separated names, each matched without
  // regard to case; a single backslash or an empty path is the root. Null when
  // a component is not in the tree.
  TDirEntry* FindFolder(std::u16string_view folder_path);
  TFileEntry* FindChild(const TDirEntry& folder, std::u16string_view long_name) const;

  // Appends an empty entry to a folder's children; null when the tree is full.
  TFileEntry* AppendEntry(TDirEntry& folder, std::u16string_view long_name);
  // Adds a subdirectory; null when the tree is full or the name is taken or too long.
  TDirEntry* AddDirectory(TDirEntry& parent, std::u16string_view name, const TSystemTime& time);

 private:
  TTreeLimits TreeLimits;
  std::vector<std::unique_ptr<TDirEntry>> DirectoryList;
  std::vector<std::unique_ptr<TFileEntry>> EntryList;
};

}  // namespace arkwell::disc
