// Builds the metadata of a laid-out image in one buffer: the system area, the
// volume descriptors, the UDF volume structures, the path tables, the
// directory extents, the boot catalog and zeros up to sector 150.
#pragma once

#include <cstdint>
#include <vector>

#include "disc/image/file_tree.h"
#include "disc/image/image_layout.h"
#include "disc/image/udf/udf_volume.h"

namespace arkwell::disc {

// Where the image lands on the disc: sector numbers in the image are offset by
// the session start; the volume space size by the addend (an existing volume
// that is extended); UDF sector numbers by the start of the track written.
struct TSessionPlacement {
  std::uint32_t SessionStart = 0;
  std::uint32_t VolumeSizeAddend = 0;
  std::uint32_t UdfSectorOffset = 0;
};

// Sectors 0 to layout.MetadataSectors - 1 of the image.
std::vector<std::uint8_t> BuildMetadata(const TFileTree& tree, const TImageLayout& layout,
                                        const TImageSettings& settings,
                                        const TSessionPlacement& placement);

// What the UDF structures say about the volume (shared by the metadata and the
// closing anchor).
TUdfVolumeInfo MakeUdfVolumeInfo(const TFileTree& tree, const TImageLayout& layout,
                                 const TImageSettings& settings,
                                 const TSessionPlacement& placement);

}  // namespace arkwell::disc
