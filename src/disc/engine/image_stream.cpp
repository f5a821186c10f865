/*
 * Assembles the image sector by sector into caller-supplied blocks. A stage machine runs through
 * metadata, boot image, UDF area, files, zero padding, anchor, then done. Each Fill step writes
 * whole sectors at the front of the remaining span, or returns 0 to pass on to the next stage.
 * Position counts the sectors written. FileAt, SourceAt and FileOpen track the source being read
 * across calls. Any failure sets Error, which makes every later NextBlock return Failed.
 */
#include "disc/engine/image_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "disc/image/image_layout.h"

namespace arkwell::disc {

TImageStream::TImageStream(TImageStreamParts parts)
    : Parts(std::move(parts)), Total(Parts.TotalSectors), UdfLeft(Parts.UdfArea.Sectors()) {
  if (!Parts.BootImagePath.empty()) {
    BootSource.SourcePath = Parts.BootImagePath;
    BootSource.Size = Parts.BootImageSize;
  }
}

// Closing the source here means a failed stream holds no open descriptor.
long long TImageStream::Fail() {
  Error = kErrorSourceUnreadable;
  Source.Close();
  return -1;
}

TImageStream::TResult TImageStream::NextBlock(TBytes block) {
  if (Error != 0) return TResult::Failed;
  if (Produced >= Total || Stage == TStage::Done) return TResult::End;
  // Every Fill step writes whole sectors, so the block must be a multiple of 2048 bytes.
  if (block.size() % kSectorSize != 0) return TResult::Failed;

  std::size_t filled = 0;
  while (filled < block.size()) {
    const TBytes rest = block.subspan(filled);
    long long n = 0;
    switch (Stage) {
      case TStage::Metadata:
        n = FillFromMetadata(rest);
        break;
      case TStage::BootImage:
        n = FillFromBootImage(rest);
        break;
      case TStage::UdfArea:
        n = FillFromUdfArea(rest);
        break;
      case TStage::Files:
        n = FillFromFile(rest);
        break;
      case TStage::Padding:
        n = FillPadding(rest);
        break;
      case TStage::Anchor:
        n = FillAnchor(rest);
        break;
      case TStage::Done:
        // The total is a whole number of blocks; nothing is left to fill.
        std::memset(rest.data(), 0, rest.size());
        n = static_cast<long long>(rest.size());
        break;
    }
    if (n < 0) return TResult::Failed;
    if (n == 0) {
      // A stage that has nothing left returns 0, and the next stage fills the same span. For
      // example, 10 metadata sectors fill 20480 bytes of a block; the next call returns 0, and the
      // boot image continues at byte 20480.
      Stage = static_cast<TStage>(static_cast<int>(Stage) + 1);
      continue;
    }
    filled += static_cast<std::size_t>(n);
    Position += static_cast<std::uint32_t>(n / kSectorSize);
  }
  // Produced advances only when a whole block is complete, so it always counts sectors handed out
  // in full blocks.
  Produced = Position;
  return TResult::Block;
}

long long TImageStream::FillFromMetadata(TBytes into) {
  const std::size_t left = Parts.Metadata.size() - MetadataAt;
  if (left == 0) {
    // The metadata has been handed on: its buffer is not needed any more.
    std::vector<std::uint8_t>().swap(Parts.Metadata);
    MetadataAt = 0;
    return 0;
  }
  const std::size_t n = std::min(left, into.size());
  std::memcpy(into.data(), Parts.Metadata.data() + MetadataAt, n);
  MetadataAt += n;
  return static_cast<long long>(n);
}

bool TImageStream::OpenSource(const std::optional<std::string>& path, std::uint64_t size) {
  SourceAt = 0;
  Source.Close();
  // No path means no file is opened; ReadSource then uses the entry's data source or writes zeros.
  if (!path) return true;
  Source = TFileHandle(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
  if (!Source.Valid()) return false;
  struct stat st {};
  // A file that changed its size since the image was laid out would no longer
  // fit its extent: the burn must not write a cut or padded copy silently.
  if (::fstat(Source.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != size)
    return false;
  ::posix_fadvise(Source.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

long long TImageStream::ReadSource(const TStreamSource& source, TBytes into) {
  const std::uint64_t left = source.Size - SourceAt;
  if (left == 0) return 0;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), left));
  if (source.DataSource) {
    if (!source.DataSource(SourceAt, into.first(want))) return Fail();
  } else if (Source.Valid()) {
    std::size_t got = 0;
    while (got < want) {
      const ssize_t r = ::read(Source.Get(), into.data() + got, want - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return Fail();  // a read error, or the file ended early
      got += static_cast<std::size_t>(r);
    }
  } else {
    std::memset(into.data(), 0, want);  // an entry with neither a file nor a data source
  }
  SourceAt += want;
  // The last piece is padded to a whole sector. For example, 5000 bytes left gives 6144 bytes
  // returned, with 1144 of them zeroed. Because `into` is a whole number of sectors, the padding
  // always fits.
  const std::size_t padded = static_cast<std::size_t>(SectorsFor(want) * kSectorSize);
  std::memset(into.data() + want, 0, padded - want);
  return static_cast<long long>(padded);
}

long long TImageStream::FillFromBootImage(TBytes into) {
  if (!BootSource.SourcePath) return 0;
  if (!FileOpen) {
    if (!OpenSource(BootSource.SourcePath, BootSource.Size)) return Fail();
    FileOpen = true;
  }
  const long long n = ReadSource(BootSource, into);
  // The boot image and the files share FileOpen and Source, so the boot image must close them for
  // the Files stage to open its first file fresh.
  if (n == 0) {
    Source.Close();
    FileOpen = false;
  }
  return n;
}

long long TImageStream::FillFromUdfArea(TBytes into) {
  if (UdfLeft == 0) return 0;
  const std::uint32_t sectors =
      std::min<std::uint32_t>(UdfLeft, static_cast<std::uint32_t>(into.size() / kSectorSize));
  if (!Parts.UdfArea.Fill(into.first(static_cast<std::size_t>(sectors) * kSectorSize)))
    return Fail();
  UdfLeft -= sectors;
  return static_cast<long long>(sectors) * kSectorSize;
}

long long TImageStream::FillFromFile(TBytes into) {
  while (FileAt < Parts.Files.size()) {
    const TStreamSource& source = Parts.Files[FileAt];
    FileIndex = source.FileIndex;
    if (!FileOpen) {
      // An entry with a data source is read through it, so no file is opened for that entry even
      // if it has a path.
      const std::optional<std::string> path = source.DataSource ? std::nullopt : source.SourcePath;
      if (!OpenSource(path, source.Size)) return Fail();
      FileOpen = true;
    }
    const long long n = ReadSource(source, into);
    if (n != 0) return n;
    Source.Close();
    FileOpen = false;
    ++FileAt;
  }
  return 0;
}

long long TImageStream::FillPadding(TBytes into) {
  // When there is a closing anchor, padding stops one sector short of the total. For example, with
  // a total of 1024 it stops at 1023, and that sector is left for the anchor.
  const std::uint32_t end = Total - (Parts.ClosingAnchor ? 1 : 0);
  if (Position > end) return Fail();  // the parts overran the laid-out size
  const std::uint32_t sectors = std::min<std::uint32_t>(
      end - Position, static_cast<std::uint32_t>(into.size() / kSectorSize));
  if (sectors == 0) return 0;
  std::memset(into.data(), 0, static_cast<std::size_t>(sectors) * kSectorSize);
  return static_cast<long long>(sectors) * kSectorSize;
}

long long TImageStream::FillAnchor(TBytes into) {
  // The anchor is written only at the very last sector. On the next call this check returns 0, and
  // the Done stage zero-fills the rest of the block.
  if (!Parts.ClosingAnchor || Position + 1 != Total) return 0;
  const std::vector<std::uint8_t>& anchor = *Parts.ClosingAnchor;
  std::memcpy(into.data(), anchor.data(), std::min<std::size_t>(anchor.size(), kSectorSize));
  return kSectorSize;
}

}  // namespace arkwell::disc
