// The image as a sequence of 64 KiB blocks, in the order the recorder gets
// them: the metadata buffer, the boot image, the UDF file entries, every file's
// data padded to whole sectors, zeros up to the total, and the closing UDF
// anchor in the last sector. The read-ahead of a burn pulls its blocks from
// here, and so does the image file writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes/fields.h"
#include "disc/file_handle.h"
#include "disc/image/file_tree.h"
#include "disc/image/udf/udf_files.h"

namespace arkwell::disc {

inline constexpr std::size_t kImageBlockSize = 65536;
inline constexpr std::uint32_t kErrorSourceUnreadable = 2;

// A file whose data goes into the file area.
struct TStreamSource {
  std::optional<std::string> SourcePath;
  TDataSource DataSource;
  std::uint64_t Size = 0;
  std::size_t FileIndex = 0;  // the entry's insertion index
};

struct TImageStreamParts {
  std::vector<std::uint8_t> Metadata;  // whole sectors
  std::string BootImagePath;           // empty: none
  std::uint64_t BootImageSize = 0;
  TUdfFileArea UdfArea;
  std::vector<TStreamSource> Files;  // in the order of their extents
  std::uint32_t TotalSectors = 0;
  std::optional<std::vector<std::uint8_t>> ClosingAnchor;  // one sector, goes last
};

class TImageStream {
 public:
  enum class TResult { Block, End, Failed };

  explicit TImageStream(TImageStreamParts parts);
  TImageStream(const TImageStream&) = delete;
  TImageStream& operator=(const TImageStream&) = delete;

  // Fills `block` (kImageBlockSize bytes) with the next block of the image.
  // Failed when a source file cannot be opened or no longer has the size the
  // image was laid out with (ErrorCode() then says 2); End after the last block.
  TResult NextBlock(TBytes block);

  std::uint32_t ErrorCode() const { return Error; }
  std::uint32_t TotalSectors() const { return Total; }
  std::uint32_t SectorsProduced() const { return Produced; }
  // The insertion index of the file being read when the last block was completed.
  std::size_t CurrentFileIndex() const { return FileIndex; }

 private:
  enum class TStage { Metadata, BootImage, UdfArea, Files, Padding, Anchor, Done };

  // Each step fills part of `into` (whole sectors) and returns the bytes it
  // filled; 0 moves on to the next stage. -1 on failure.
  long long FillFromMetadata(TBytes into);
  long long FillFromFile(TBytes into);
  long long FillFromBootImage(TBytes into);
  long long FillFromUdfArea(TBytes into);
  long long FillPadding(TBytes into);
  long long FillAnchor(TBytes into);
  // Reads the open source (or calls its data source) into `into` up to the
  // file's end, padding its last sector with zeros.
  long long ReadSource(const TStreamSource& source, TBytes into);
  bool OpenSource(const std::optional<std::string>& path, std::uint64_t size);
  long long Fail();

  TImageStreamParts Parts;
  TStage Stage = TStage::Metadata;
  std::uint32_t Total = 0;
  std::uint32_t Produced = 0;  // whole blocks handed out, in sectors
  std::uint32_t Position = 0;  // sectors filled, the current block included
  std::uint32_t Error = 0;
  std::size_t MetadataAt = 0;
  std::uint32_t UdfLeft = 0;
  std::size_t FileAt = 0;
  bool FileOpen = false;
  TFileHandle Source;
  std::uint64_t SourceAt = 0;
  std::size_t FileIndex = 0;
  TStreamSource BootSource;
};

}  // namespace arkwell::disc
