// The UDF bridge's file entries and file identifier descriptors: one file
// entry per directory and file, each directory's identifiers after its entry.
// They are built piece by piece while the image streams, from a plan taken
// when the stream opens.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "bytes/fields.h"
#include "disc/image/file_tree.h"
#include "disc/image/image_layout.h"

namespace arkwell::disc {

// Bytes of one file identifier descriptor with a name of `name_units` UTF-16
// units (0 for the parent entry).
std::uint32_t UdfFidLength(std::size_t name_units);
// Bytes of all identifiers of a directory: the parent entry, then the children.
std::uint32_t UdfDirectoryFidBytes(const TDirEntry& dir);

class TUdfFileArea {
 public:
  TUdfFileArea() = default;
  TUdfFileArea(const TFileTree& tree, const TImageLayout& layout);

  std::uint32_t Sectors() const { return SectorCount; }
  // Fills `into` (a whole number of sectors) with the next sectors of the area.
  // Returns false when the area has fewer sectors left than asked for.
  bool Fill(TBytes into);

 private:
  struct TFid {
    std::u16string Name;  // empty: the parent entry
    std::uint8_t Characteristics = 0;
    std::uint32_t IcbBlock = 0;
  };
  struct TNode {
    bool Directory = false;
    std::uint32_t Block = 0;  // the file entry's logical block
    std::uint64_t UniqueId = 0;
    std::uint16_t LinkCount = 1;
    std::uint64_t InformationLength = 0;
    std::uint32_t DataBlock = 0;  // first block of the data or of the identifiers
    std::vector<TFid> Fids;
  };

  void BuildNode(const TNode& node);

  std::vector<TNode> Nodes;
  timespec RecordedAt{};
  std::uint32_t SectorCount = 0;
  std::size_t NextNode = 0;
  std::vector<std::uint8_t> Pending;
  std::size_t PendingAt = 0;
};

}  // namespace arkwell::disc
