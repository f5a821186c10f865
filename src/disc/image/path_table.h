// ISO 9660 and Joliet path tables: the numbering of directories and the L
// (little-endian) and M (big-endian) tables.
#pragma once

#include <cstdint>
#include <vector>

#include "bytes/fields.h"
#include "disc/image/directory_records.h"
#include "disc/image/file_tree.h"

namespace arkwell::disc {

// Numbers directories for the path tables: sorted by parent number, then by
// name, and renumbered until the order ascends by parent number (at most 1000
// rounds). Sets every PathTableNumber; returns the directories by number.
std::vector<TDirEntry*> OrderPathTable(const TFileTree& tree);

std::uint32_t PathTableSize(const std::vector<TDirEntry*>& order, TVolumeKind kind, bool iso1999);

enum class TPathTableType { L, M };

// Writes a path table (zero-filled beforehand, at least its size long).
void WritePathTable(TBytes table, const std::vector<TDirEntry*>& order,
                    const TDirectoryContext& context, TPathTableType type);

}  // namespace arkwell::disc
