/*
 * Orders directories for the path table and writes its records. OrderPathTable numbers directories
 * 1..n in creation order, then repeatedly sorts all but the root by parent number and name, and
 * renumbers. It repeats because each sort changes the numbers it sorted by, and stops once parent
 * numbers ascend or after 1000 rounds. Each record is 8 bytes plus the name, padded to even. The
 * same order and sizes serve both the little-endian L table and the big-endian M table.
 */
#include "disc/image/path_table.h"

#include <algorithm>

#include "disc/image/text_convert.h"

namespace arkwell::disc {

namespace {

constexpr int kMaxOrderingRounds = 1000;

std::vector<std::uint8_t> PathTableName(const TDirEntry& dir, TVolumeKind kind, bool iso1999) {
  // The root's identifier is a single zero byte.
  if (dir.Entry == nullptr) return {0x00};  // the root
  return RecordName(*dir.Entry, kind, iso1999);
}

void Renumber(std::vector<TDirEntry*>& order) {
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i]->PathTableNumber = static_cast<std::uint16_t>(i + 1);
}

// Checks that parent numbers never fall from the second directory on.
bool AscendsByParent(const std::vector<TDirEntry*>& order) {
  for (std::size_t i = 2; i < order.size(); ++i)
    if (order[i]->Parent->PathTableNumber < order[i - 1]->Parent->PathTableNumber) return false;
  return true;
}

}  // namespace

std::vector<TDirEntry*> OrderPathTable(const TFileTree& tree) {
  std::vector<TDirEntry*> order;
  order.reserve(tree.Directories().size());
  for (const auto& dir : tree.Directories()) order.push_back(dir.get());
  Renumber(order);
  // Example: root 1, Z 2, A 3 and Z's child Q 4 sort to A, Z, Q, renumbered 2, 3 and 4. Q's parent
  // is now 3 and parents ascend (1, 1, 3), so one round is enough.
  for (int round = 0; round < kMaxOrderingRounds; ++round) {
    std::stable_sort(order.begin() + 1, order.end(), [](const TDirEntry* a, const TDirEntry* b) {
      if (a->Parent->PathTableNumber != b->Parent->PathTableNumber)
        return a->Parent->PathTableNumber < b->Parent->PathTableNumber;
      return CollateUtf16(a->Name, b->Name) < 0;
    });
    Renumber(order);
    if (AscendsByParent(order)) break;
  }
  return order;
}

std::uint32_t PathTableSize(const std::vector<TDirEntry*>& order, TVolumeKind kind, bool iso1999) {
  std::uint32_t size = 0;
  for (const TDirEntry* dir : order) {
    const auto length = static_cast<std::uint32_t>(PathTableName(*dir, kind, iso1999).size());
    // Example: a 5-byte identifier takes 8 + 5 + 1 = 14 bytes.
    size += 8 + length + (length % 2);
  }
  return size;
}

void WritePathTable(TBytes table, const std::vector<TDirEntry*>& order,
                    const TDirectoryContext& context, TPathTableType type) {
  std::size_t at = 0;
  for (const TDirEntry* dir : order) {
    const std::vector<std::uint8_t> name = PathTableName(*dir, context.Kind, context.Iso1999);
    const std::uint32_t extent = DirectoryExtentSector(*dir, context);
    PutU8(table, at, static_cast<std::uint8_t>(name.size()));  // length of directory identifier
    PutU8(table, at + 1, 0);                                   // extended attribute record length
    if (type == TPathTableType::L) {
      PutLE32(table, at + 2, extent);                        // location of extent
      PutLE16(table, at + 6, dir->Parent->PathTableNumber);  // parent directory number
    } else {
      PutBE32(table, at + 2, extent);
      PutBE16(table, at + 6, dir->Parent->PathTableNumber);
    }
    PutBytes(table, at + 8, name);              // directory identifier
    // An odd-length identifier gets one padding byte.
    at += 8 + name.size() + (name.size() % 2);  // padding field
  }
}

}  // namespace arkwell::disc
