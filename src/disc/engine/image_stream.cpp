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
    : parts_(std::move(parts)),
      total_sectors_(parts_.TotalSectors),
      udf_left_(parts_.UdfArea.Sectors()) {
  if (!parts_.BootImagePath.empty()) {
    boot_source_.SourcePath = parts_.BootImagePath;
    boot_source_.Size = parts_.BootImageSize;
  }
}

long long TImageStream::Fail() {
  error_code_ = kErrorSourceUnreadable;
  source_.Close();
  return -1;
}

TImageStream::TResult TImageStream::NextBlock(TBytes block) {
  if (error_code_ != 0) return TResult::Failed;
  if (produced_ >= total_sectors_ || stage_ == TStage::Done) return TResult::End;
  if (block.size() % kSectorSize != 0) return TResult::Failed;

  std::size_t filled = 0;
  while (filled < block.size()) {
    const TBytes rest = block.subspan(filled);
    long long n = 0;
    switch (stage_) {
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
      stage_ = static_cast<TStage>(static_cast<int>(stage_) + 1);
      continue;
    }
    filled += static_cast<std::size_t>(n);
    position_ += static_cast<std::uint32_t>(n / kSectorSize);
  }
  produced_ = position_;
  return TResult::Block;
}

long long TImageStream::FillFromMetadata(TBytes into) {
  const std::size_t left = parts_.Metadata.size() - metadata_at_;
  if (left == 0) {
    // The metadata has been handed on: its buffer is not needed any more.
    std::vector<std::uint8_t>().swap(parts_.Metadata);
    metadata_at_ = 0;
    return 0;
  }
  const std::size_t n = std::min(left, into.size());
  std::memcpy(into.data(), parts_.Metadata.data() + metadata_at_, n);
  metadata_at_ += n;
  return static_cast<long long>(n);
}

bool TImageStream::OpenSource(const std::optional<std::string>& path, std::uint64_t size) {
  source_at_ = 0;
  source_.Close();
  if (!path) return true;
  source_ = TFileHandle(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
  if (!source_.Valid()) return false;
  struct stat st {};
  // A file that changed its size since the image was laid out would no longer
  // fit its extent: the burn must not write a cut or padded copy silently.
  if (::fstat(source_.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != size)
    return false;
  ::posix_fadvise(source_.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

long long TImageStream::ReadSource(const TStreamSource& source, TBytes into) {
  const std::uint64_t left = source.Size - source_at_;
  if (left == 0) return 0;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), left));
  if (source.DataSource) {
    if (!source.DataSource(source_at_, into.first(want))) return Fail();
  } else if (source_.Valid()) {
    std::size_t got = 0;
    while (got < want) {
      const ssize_t r = ::read(source_.Get(), into.data() + got, want - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return Fail();  // a read error, or the file ended early
      got += static_cast<std::size_t>(r);
    }
  } else {
    std::memset(into.data(), 0, want);  // an entry with neither a file nor a data source
  }
  source_at_ += want;
  const std::size_t padded = static_cast<std::size_t>(SectorsFor(want) * kSectorSize);
  std::memset(into.data() + want, 0, padded - want);
  return static_cast<long long>(padded);
}

long long TImageStream::FillFromBootImage(TBytes into) {
  if (!boot_source_.SourcePath) return 0;
  if (!file_open_) {
    if (!OpenSource(boot_source_.SourcePath, boot_source_.Size)) return Fail();
    file_open_ = true;
  }
  const long long n = ReadSource(boot_source_, into);
  if (n == 0) {
    source_.Close();
    file_open_ = false;
  }
  return n;
}

long long TImageStream::FillFromUdfArea(TBytes into) {
  if (udf_left_ == 0) return 0;
  const std::uint32_t sectors =
      std::min<std::uint32_t>(udf_left_, static_cast<std::uint32_t>(into.size() / kSectorSize));
  if (!parts_.UdfArea.Fill(into.first(static_cast<std::size_t>(sectors) * kSectorSize)))
    return Fail();
  udf_left_ -= sectors;
  return static_cast<long long>(sectors) * kSectorSize;
}

long long TImageStream::FillFromFile(TBytes into) {
  while (file_ < parts_.Files.size()) {
    const TStreamSource& source = parts_.Files[file_];
    current_file_index_ = source.FileIndex;
    if (!file_open_) {
      const std::optional<std::string> path = source.DataSource ? std::nullopt : source.SourcePath;
      if (!OpenSource(path, source.Size)) return Fail();
      file_open_ = true;
    }
    const long long n = ReadSource(source, into);
    if (n != 0) return n;
    source_.Close();
    file_open_ = false;
    ++file_;
  }
  return 0;
}

long long TImageStream::FillPadding(TBytes into) {
  const std::uint32_t end = total_sectors_ - (parts_.ClosingAnchor ? 1 : 0);
  if (position_ > end) return Fail();  // the parts overran the laid-out size
  const std::uint32_t sectors = std::min<std::uint32_t>(
      end - position_, static_cast<std::uint32_t>(into.size() / kSectorSize));
  if (sectors == 0) return 0;
  std::memset(into.data(), 0, static_cast<std::size_t>(sectors) * kSectorSize);
  return static_cast<long long>(sectors) * kSectorSize;
}

long long TImageStream::FillAnchor(TBytes into) {
  if (!parts_.ClosingAnchor || position_ + 1 != total_sectors_) return 0;
  const std::vector<std::uint8_t>& anchor = *parts_.ClosingAnchor;
  std::memcpy(into.data(), anchor.data(), std::min<std::size_t>(anchor.size(), kSectorSize));
  return kSectorSize;
}

}  // namespace arkwell::disc
