/*
 * Drives image creation. InsertFile and InsertFolder grow the file tree from source paths, Prepare
 * lays the tree out, and BuildMetadataBuffer and OpenStream produce output from that layout. Every
 * successful change to the tree sets ImageLayout.Valid to false. While it is false, both output
 * methods return empty or null, so Prepare must run after the last insertion. Clear replaces the
 * tree, the boot image settings and the layout, and keeps the remaining settings. OpenStream
 * collects the metadata, an optional boot image, the UDF parts and the list of files whose bytes
 * go in the file area.
 */
#include "disc/image/image_builder.h"

#include "disc/image/udf/udf_volume.h"
#include "text/utf.h"

namespace arkwell::disc {

using text::Utf8ToUtf16;

TImageBuilder::TImageBuilder(TTreeLimits limits)
    : TreeLimits(limits), FileTree(std::make_unique<TFileTree>(limits)) {}

void TImageBuilder::Clear() {
  // The new tree reuses the limits given at construction.
  FileTree = std::make_unique<TFileTree>(TreeLimits);
  ImageSettings.BootImage.clear();
  ImageSettings.BootImageSize = 0;
  ImageLayout = TImageLayout{};
}

TInsertResult TImageBuilder::InsertFile(const std::string& disc_folder,
                                        const std::string& source_path, const TSkipFileHook& skip) {
  std::optional<TFindData> fd = LookUpSourceFile(source_path);
  // A missing source, a directory or a device returns None before the folder is even looked up.
  if (!fd) return {TInsertOutcome::None, nullptr};

  std::u16string folder_path = Utf8ToUtf16(disc_folder);
  // One trailing backslash is dropped, but a lone "\" is kept and resolves to the root.
  if (folder_path.size() >= 2 && folder_path.back() == u'\\') folder_path.pop_back();
  TDirEntry* folder = FileTree->FindFolder(folder_path);
  if (folder == nullptr) return {TInsertOutcome::None, nullptr};

  // The skip hook sees the stat data before any name checks run.
  if (skip && skip(source_path, *fd)) return {TInsertOutcome::NotAdded, nullptr};
  if (fd->FileName.empty() || fd->FileName.size() > kMaxLongNameLength)
    return {TInsertOutcome::NotAdded, nullptr};

  TFileEntry* entry = FileTree->FindChild(*folder, fd->FileName);
  // Without ReplaceFile, the existing entry is returned untouched with the outcome Entry, the same
  // outcome a new insert gets.
  if (entry != nullptr && !ImageSettings.ReplaceFile) return {TInsertOutcome::Entry, entry};
  // A folder of the same name is never turned into a file: its contents would be lost.
  if (entry != nullptr && entry->IsDirectory()) return {TInsertOutcome::NotAdded, nullptr};
  // With ReplaceFile, an existing file entry is reused in place and keeps its InsertionIndex and
  // its place among the children.
  if (entry == nullptr) entry = FileTree->AppendEntry(*folder, fd->FileName);
  if (entry == nullptr) return {TInsertOutcome::NotAdded, nullptr};  // the tree is full

  entry->LongNameLength = static_cast<std::uint8_t>(fd->FileName.size());
  // Linux file systems report no 8.3 alias: the one the original platform
  // would have made, unique in the folder, keeps names readable without Joliet.
  std::u16string alias = fd->AlternateFileName;
  if (alias.empty()) {
    // The predicate compares the candidate with each sibling's short name, after removing a
    // trailing dot and upper-casing it, so "readme." matches "README". It skips the entry being
    // filled, so a replaced file does not collide with its own old name.
    alias = MakeAlias83(fd->FileName, [folder, entry](const std::string& candidate) {
      for (const TFileEntry* sibling : folder->Children) {
        if (sibling == entry) continue;
        std::string name = sibling->ShortName;
        if (!name.empty() && name.back() == '.') name.pop_back();
        for (char& c : name)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (name == candidate) return true;
      }
      return false;
    });
  }
  entry->ShortName = MakeShortName(alias, fd->FileName, /*is_file=*/true);
  entry->ShortNameLength = static_cast<std::uint8_t>(entry->ShortName.size());
  entry->ModificationTime = LocalTimeOf(fd->LastWriteTime);
  // The offset is taken at the moment of the last write, not at the current time.
  entry->ModificationZone = ZoneOffsetQuarterHours(fd->LastWriteTime.tv_sec);
  entry->LongName = fd->FileName;
  entry->SecondLongName = fd->FileName;
  entry->Size = fd->FileSize;
  entry->SourcePath = source_path;
  entry->WidePath = 0;
  entry->AbsoluteExtent = 0;
  entry->Attributes = fd->FileAttributes;
  ImageLayout.Valid = false;
  return {TInsertOutcome::Entry, entry};
}

TDirEntry* TImageBuilder::InsertFolder(const std::string& disc_folder, const std::string& name,
                                       const TSystemTime& time) {
  std::u16string folder_path = Utf8ToUtf16(disc_folder);
  if (folder_path.size() >= 2 && folder_path.back() == u'\\') folder_path.pop_back();
  TDirEntry* parent = FileTree->FindFolder(folder_path);
  if (parent == nullptr) return nullptr;
  TDirEntry* dir = FileTree->AddDirectory(*parent, Utf8ToUtf16(name), time);
  if (dir != nullptr) ImageLayout.Valid = false;
  return dir;
}

std::uint32_t TImageBuilder::Prepare(std::int8_t time_zone_offset, timespec now_utc) {
  ImageLayout = LayOutImage(*FileTree, ImageSettings, time_zone_offset, now_utc);
  return ImageLayout.ImageSectors;
}

std::vector<std::uint8_t> TImageBuilder::BuildMetadataBuffer(
    const TSessionPlacement& placement) const {
  // Returns empty until Prepare runs, and again after any later change to the tree.
  if (!ImageLayout.Valid) return {};
  return BuildMetadata(*FileTree, ImageLayout, ImageSettings, placement);
}

std::unique_ptr<TImageStream> TImageBuilder::OpenStream(const TSessionPlacement& placement) const {
  if (!ImageLayout.Valid) return nullptr;
  TImageStreamParts parts;
  parts.Metadata = BuildMetadata(*FileTree, ImageLayout, ImageSettings, placement);
  if (!ImageSettings.BootImage.empty()) {
    parts.BootImagePath = ImageSettings.BootImage;
    parts.BootImageSize = ImageSettings.BootImageSize;
  }
  if (ImageSettings.UDFBridge) {
    parts.UdfArea = TUdfFileArea(*FileTree, ImageLayout);
    std::vector<std::uint8_t> anchor(kSectorSize, 0);
    // The closing UDF anchor is written for the image's last sector, TotalSectors - 1.
    WriteAnchor(anchor, ImageLayout.TotalSectors - 1,
                MakeUdfVolumeInfo(*FileTree, ImageLayout, ImageSettings, placement));
    parts.ClosingAnchor = std::move(anchor);
  }
  // The file area in extent order: insertion order, without directories, empty
  // files, and entries whose data lies elsewhere.
  for (const auto& entry : FileTree->Entries()) {
    if (entry->IsDirectory() || entry->Size == 0 || entry->SharedExtent != nullptr ||
        entry->AbsoluteExtent != 0)
      continue;
    TStreamSource source;
    source.SourcePath = entry->SourcePath;
    source.DataSource = entry->DataSource;
    source.Size = entry->Size;
    // FileIndex is the entry's position in insertion order across the whole tree, not its position
    // within this list.
    source.FileIndex = entry->InsertionIndex;
    parts.Files.push_back(std::move(source));
  }
  parts.TotalSectors = ImageLayout.TotalSectors;
  return std::make_unique<TImageStream>(std::move(parts));
}

}  // namespace arkwell::disc
