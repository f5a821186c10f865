// Writing one new entry: local header, then the source compressed block by
// block (raw deflate, each block primed with the end of the one before and
// ended with a sync flush, compressed on the worker threads and written in
// order), optionally encrypted, then the header again with the final CRC-32
// and sizes.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "bytes/fields.h"
#include "archive/format/crc32.h"
#include "archive/format/name_encoding.h"
#include "archive/format/traditional_cipher.h"
#include "archive/zip_archiver.h"

namespace arkwell::archive {

namespace {

// A small entry collects whole in the pending output before it is written.
constexpr size_t kPendingOutput = 256 * 1024;
// Stored data goes from the source to the pending output in pieces of this
// size inside a read block, so that each piece is still in the processor's
// cache for the CRC-32, the cipher and the write.
constexpr size_t kStoredPiece = 128 * 1024;
// Source bytes of one entry's blocks in flight at a time (at least two
// blocks, at most two per thread), which bounds the memory whatever the
// data: every block holds its input and its output until it is written.
constexpr size_t kBlocksInFlightBytes = 16 << 20;

// The blocks of one entry on their way through the workers, oldest first.
// Waits for every block still in flight when it goes, so that no worker
// touches a buffer after the entry has left it.
class TBlockPipeline {
 public:
  TBlockPipeline(TZAWorkerPool& pool, std::vector<std::unique_ptr<TZABlockJob>>& spare, int level,
                 size_t blockSize, bool checkOutput)
      : Pool(pool), Spare(spare), Level(level), BlockSize(blockSize), CheckOutput(checkOutput) {
    const size_t byBytes = kBlocksInFlightBytes / std::max<size_t>(1, blockSize);
    Limit = std::clamp<size_t>(byBytes, 2, 2 * static_cast<size_t>(pool.Threads()));
  }
  ~TBlockPipeline() {
    for (auto& job : InFlight) Pool.Wait(job->Done);
    for (auto& job : InFlight) Recycle(std::move(job));
  }
  TBlockPipeline(const TBlockPipeline&) = delete;
  TBlockPipeline& operator=(const TBlockPipeline&) = delete;

  // A job with room for one block of input.
  std::unique_ptr<TZABlockJob> NewJob() {
    std::unique_ptr<TZABlockJob> job;
    if (!Spare.empty()) {
      job = std::move(Spare.back());
      Spare.pop_back();
    } else {
      job = std::make_unique<TZABlockJob>();
    }
    ReserveBlockInput(*job, BlockSize);
    job->InputSize = 0;
    job->OutputSize = 0;
    job->Failed = false;
    return job;
  }
  // Hands the block to the workers; the end of its input becomes the
  // dictionary of the next block.
  void Submit(std::unique_ptr<TZABlockJob> job, bool last) {
    job->Level = Level;
    job->Last = last;
    job->CheckOutput = CheckOutput;
    job->Dictionary.swap(NextDictionary);
    const size_t keep = std::min(kDeflateWindow, job->InputSize);
    NextDictionary.assign(job->Input.get() + job->InputSize - keep, job->Input.get() + job->InputSize);
    TZABlockJob* raw = job.get();
    InFlight.push_back(std::move(job));
    Pool.Submit([raw] { CompressBlock(*raw); }, raw->Done);
  }
  bool Full() const { return InFlight.size() >= Limit; }
  bool Empty() const { return InFlight.empty(); }
  // The oldest block, compressed.
  std::unique_ptr<TZABlockJob> TakeOldest() {
    std::unique_ptr<TZABlockJob> job = std::move(InFlight.front());
    InFlight.pop_front();
    Pool.Wait(job->Done);
    return job;
  }
  void Recycle(std::unique_ptr<TZABlockJob> job) {
    job->Dictionary.clear();
    Spare.push_back(std::move(job));
  }

 private:
  TZAWorkerPool& Pool;
  std::vector<std::unique_ptr<TZABlockJob>>& Spare;
  int Level;
  size_t BlockSize;
  bool CheckOutput;
  size_t Limit = 2;
  std::vector<uint8_t> NextDictionary;
  std::deque<std::unique_ptr<TZABlockJob>> InFlight;
};

bool IsLayoutOnly(TZAProcessOperation op) {
  return op == TZAProcessOperation::poRename || op == TZAProcessOperation::poChangeAttr ||
         op == TZAProcessOperation::poChangeComment;
}

// Why a source could not be opened, in the words of the skip record.
TZASkipReason ReasonForOpenError(const std::string& path, int error) {
  if (error == ELOOP) return TZASkipReason::BrokenLink;
  if (error == ENOENT) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return TZASkipReason::BrokenLink;
    return TZASkipReason::Vanished;
  }
  return TZASkipReason::Unreadable;
}

}  // namespace

void TZABaseArchiver::WriteArchiveBytes(TTransactionState& tx, const uint8_t* data, size_t size, bool& givenUp) {
  TZAFile& file = Dir.File;
  givenUp = false;
  while (true) {
    const uint64_t start = file.Position();
    if (file.Write(data, size) == size) return;
    bool cancel = true;
    DoDiskFull(0, FileName(), cancel);  // throws code 65 without a handler
    if (cancel) {
      tx.Abort = true;
      givenUp = true;
      return;
    }
    file.Seek(start);
  }
}

uint8_t* TZABaseArchiver::ReserveOutput(TTransactionState& tx, size_t size, bool& givenUp) {
  TPendingOutput& out = tx.Output;
  givenUp = false;
  if (out.Used + size > out.Bytes.size()) {
    FlushOutput(tx, givenUp);
    if (givenUp) return nullptr;
    if (size > out.Bytes.size()) out.Bytes.resize(std::max(size, kPendingOutput));
  }
  return out.Bytes.data() + out.Used;
}

void TZABaseArchiver::QueueOutput(TTransactionState& tx, const uint8_t* data, size_t size, bool& givenUp) {
  uint8_t* room = ReserveOutput(tx, size, givenUp);
  if (givenUp) return;
  std::copy(data, data + size, room);
  tx.Output.Used += size;
}

void TZABaseArchiver::FlushOutput(TTransactionState& tx, bool& givenUp) {
  TPendingOutput& out = tx.Output;
  givenUp = false;
  if (out.Used == 0) return;
  Dir.File.Seek(out.Start);
  WriteArchiveBytes(tx, out.Bytes.data(), out.Used, givenUp);
  if (!givenUp) out.Start += out.Used;
  out.Used = 0;
}

void TZABaseArchiver::PatchOutput(TTransactionState& tx, uint64_t at, const uint8_t* data, size_t size,
                                  bool& givenUp) {
  TPendingOutput& out = tx.Output;
  givenUp = false;
  if (at >= out.Start && at + size <= out.Start + out.Used) {
    std::copy(data, data + size, out.Bytes.data() + (at - out.Start));
    return;
  }
  if (at + size > out.Start) {
    FlushOutput(tx, givenUp);
    if (givenUp) return;
  }
  Dir.File.Seek(at);
  WriteArchiveBytes(tx, data, size, givenUp);
}

uint8_t* TZABaseArchiver::InputBuffer(TTransactionState& tx, size_t size) {
  if (tx.InputSize < size) {
    tx.Input = std::make_unique_for_overwrite<uint8_t[]>(size);
    tx.InputSize = size;
  }
  return tx.Input.get();
}

void TZABaseArchiver::ScheduleAhead(TTransactionState& tx, size_t index) {
  if (!tx.Ahead) return;
  const TZADirArray& current = Dir.Current;
  tx.AheadCursor = std::max(tx.AheadCursor, index + 1);
  while (tx.AheadCursor < current.Count()) {
    const size_t at = tx.AheadCursor;
    const uint64_t size = current.UncompressedSize(at);
    // Only files of one read block: a larger one is spread over the
    // threads block by block when its turn comes.
    if (current.ToProcess(at) && !IsLayoutOnly(current.Operation(at)) && !current.IsFolder(at) && size > 0 &&
        size <= ReadBlockForMode(9)) {
      const TDirItem item = current.Get(at);
      if (!OfferAhead(*tx.Ahead, item.SourcePath, item.CompressionMode, size)) return;
    }
    ++tx.AheadCursor;
  }
}

bool TZABaseArchiver::OfferAhead(TZAEntryAhead& ahead, const std::string& path, int mode, uint64_t size) const {
  // Only files of one read block: a larger one is spread over the threads
  // block by block when its turn comes; stored data needs no worker.
  if (mode == 0 || size == 0 || size > ReadBlockForMode(mode)) return true;
  if (!ahead.HasRoom(size)) return false;
  ahead.Offer(path, mode, size, InflateCheckAt(mode));
  return true;
}

bool TZABaseArchiver::CompressSource(TTransactionState& tx, TDirItem& item, TZAFile& source, uint64_t sourceSize,
                                     const TZAAheadJob* ahead) {
  const size_t block = ReadBlockForMode(item.CompressionMode);
  const size_t blockSize = static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(block, sourceSize)));
  const bool deflated = item.CompressionMode != 0;
  const bool encrypted = (item.CentralDir.Flags & kFlagEncrypted) != 0;
  if (!tx.Pool) tx.Pool = std::make_unique<TZAWorkerPool>(1);
  // A stored entry has no use for the workers.
  std::optional<TBlockPipeline> pipeline;
  if (deflated) pipeline.emplace(*tx.Pool, tx.SpareJobs, item.CompressionMode, blockSize,
                                  InflateCheckAt(item.CompressionMode));
  // Stored data without a password goes straight into the pending output.
  uint8_t* const input = (!deflated && encrypted) ? InputBuffer(tx, blockSize) : nullptr;
  if (sourceSize > block) source.AdviseSequential();

  TZATraditionalCipher cipher(item.Password);
  // CRC-32 of the source; with a password the second pass has its own,
  // which must come out as the first pass's that the headers carry.
  TZACrc32 crc;
  TZACrc32 secondPass;
  uint32_t joined = 0;  // of the deflated blocks written so far
  uint64_t compressed = 0;
  bool givenUp = false;
  // The first pass (or a worker) left the whole source in memory: a file of
  // one block is read once, and its CRC-32 and data cannot come from
  // different contents.
  bool haveWholeSource = false;
  std::unique_ptr<TZABlockJob> firstBlock;

  if (encrypted) {
    // First pass: the CRC-32 goes into the encryption header's check bytes.
    if (ahead) {
      joined = ahead->Block.Crc;
      haveWholeSource = true;
    } else {
      if (deflated) firstBlock = pipeline->NewJob();
      uint8_t* buffer = deflated ? firstBlock->Input.get() : input;
      uint64_t seen = 0;
      while (seen < sourceSize) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(blockSize, sourceSize - seen));
        const size_t got = source.Read(buffer, n);
        crc.Update(buffer, got);
        seen += got;
        if (got < n) break;
      }
      haveWholeSource = seen == sourceSize && sourceSize <= blockSize;
      if (!haveWholeSource) source.Seek(0);
      joined = crc.Value();
    }
    uint8_t header[kEncryptionHeaderSize];
    RandomSource(header, 10);
    header[10] = static_cast<uint8_t>(joined >> 16);
    header[11] = static_cast<uint8_t>(joined >> 24);
    cipher.Encrypt(header, sizeof header);
    QueueOutput(tx, header, sizeof header, givenUp);
    compressed += sizeof header;
  }
  const uint32_t firstPass = joined;

  // Where the cipher stood every few MiB, for the read-back check to
  // decrypt a large entry on several threads.
  TZAStretchRecorder stretches;
  // Output bytes in the pending buffer are final: encrypt and count them.
  auto emit = [&](uint8_t* out, size_t size) {
    if (encrypted) {
      if (deflated) stretches.Note(cipher.State(), size);
      cipher.Encrypt(out, size);
    }
    tx.Output.Used += size;
    compressed += size;
  };
  // Compressed bytes go to the pending output in order.
  auto emitCopy = [&](const uint8_t* data, size_t size) {
    uint8_t* out = ReserveOutput(tx, size, givenUp);
    if (givenUp) return;
    std::copy(data, data + size, out);
    emit(out, size);
  };

  uint64_t read = 0;
  uint32_t streamCrc = 0;
  // CRC-32 of the compressed stream as written (before the cipher): the
  // read-back check looks for exactly these bytes in the file.
  uint32_t outputCrc = 0;
  bool zlibFailed = false;
  bool mismatch = false;
  // Writes out the oldest block in flight and joins its CRC-32s.
  auto writeOldest = [&] {
    std::unique_ptr<TZABlockJob> job = pipeline->TakeOldest();
    if (job->Failed) {
      zlibFailed = true;
      mismatch = mismatch || job->Mismatch;
    } else {
      streamCrc = static_cast<uint32_t>(
          crc32_combine(streamCrc, job->Crc, static_cast<z_off_t>(job->InputSize)));
      outputCrc = static_cast<uint32_t>(
          crc32_combine(outputCrc, job->OutputCrc, static_cast<z_off_t>(job->OutputSize)));
      if (!givenUp) emitCopy(job->Output.get(), job->OutputSize);
    }
    pipeline->Recycle(std::move(job));
  };

  if (ahead) {
    // Read and compressed by a worker: only the progress and the output remain.
    bool cancel = false;
    DoFileProgress(item.SourcePath, 0, item.Operation, TZAProgressPhase::ppProcess, cancel);
    const double overall =
        tx.TotalBytes ? 100.0 * static_cast<double>(tx.DoneBytes) / static_cast<double>(tx.TotalBytes) : 50;
    DoOverallProgress(overall, item.Operation, TZAProgressPhase::ppProcess, cancel);
    if (cancel) {
      tx.Abort = true;
    } else {
      read = sourceSize;
      tx.DoneBytes += sourceSize;
      streamCrc = ahead->Block.Crc;
      outputCrc = ahead->Block.OutputCrc;
      emitCopy(ahead->Block.Output.get(), ahead->Block.OutputSize);
    }
  }

  while (!ahead && !givenUp && !zlibFailed && read < sourceSize) {
    bool cancel = false;
    const double fileProgress = sourceSize ? 100.0 * static_cast<double>(read) / static_cast<double>(sourceSize) : 50;
    DoFileProgress(item.SourcePath, fileProgress, item.Operation, TZAProgressPhase::ppProcess, cancel);
    const double overall =
        tx.TotalBytes ? 100.0 * static_cast<double>(tx.DoneBytes) / static_cast<double>(tx.TotalBytes) : 50;
    DoOverallProgress(overall, item.Operation, TZAProgressPhase::ppProcess, cancel);
    if (cancel) {
      tx.Abort = true;
      break;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(blockSize, sourceSize - read));
    if (deflated) {
      std::unique_ptr<TZABlockJob> job = firstBlock ? std::move(firstBlock) : pipeline->NewJob();
      const size_t got = haveWholeSource ? n : source.Read(job->Input.get(), n);
      read += got;
      tx.DoneBytes += got;
      if (got < n) {
        pipeline->Recycle(std::move(job));
        break;
      }
      job->InputSize = n;
      pipeline->Submit(std::move(job), read == sourceSize);
      // Blocks go out in order while the workers compress those behind them.
      while (pipeline->Full() && !zlibFailed) writeOldest();
    } else {
      size_t done = 0;
      while (done < n) {
        const size_t piece = std::min(kStoredPiece, n - done);
        uint8_t* out = ReserveOutput(tx, piece, givenUp);
        if (givenUp) break;
        size_t got = piece;
        if (haveWholeSource)
          std::copy(input + done, input + done + piece, out);
        else
          got = source.Read(out, piece);
        read += got;
        tx.DoneBytes += got;
        done += got;
        if (got < piece) break;
        if (!encrypted)
          crc.Update(out, piece);
        else if (!haveWholeSource)
          secondPass.Update(out, piece);
        emit(out, piece);
      }
      if (done < n) break;
    }
  }
  // The rest of the blocks, unless the entry is given up anyway.
  if (pipeline && !ahead) {
    const bool complete = read == sourceSize && !tx.Abort;
    while (complete && !pipeline->Empty() && !givenUp && !zlibFailed) writeOldest();
  }

  // Compressed bytes that do not give back what was read: the archive
  // must not take them, whatever the user answers to prompts.
  if (mismatch && !tx.Abort) throw EZAException(8, {}, Name());
  if ((read != sourceSize || zlibFailed) && !tx.Abort)
    throw EZAException(34, {std::to_string(sourceSize), std::to_string(read)}, Name());
  if (deflated && !givenUp && !tx.Abort)
    tx.WrittenStreams.push_back(
        {item.LocalOffset(), compressed - (encrypted ? kEncryptionHeaderSize : 0), outputCrc, stretches.Take()});
  // A deflated source's CRC-32 is the blocks' joined; with a password the
  // blocks' joined value is the second pass, read separately unless the
  // source came whole.
  uint32_t value = crc.Value();
  bool consistent = true;
  if (encrypted) {
    value = firstPass;
    const uint32_t second = deflated || ahead ? streamCrc : secondPass.Value();
    consistent = haveWholeSource || tx.Abort || givenUp || second == firstPass;
  } else if (deflated) {
    value = streamCrc;
  }

  TZipCentralHeader& h = item.CentralDir;
  h.Crc32 = value;
  const bool tooLarge = compressed >= kMarker32 || read >= kMarker32;
  // Deflated data that grew past 4 GiB from a smaller file: the header
  // already written has no room for the sizes, so the entry is written again
  // with its Zip64 field.
  if (tooLarge && !item.Zip64) throw TNeedsZip64{};
  if (item.Zip64) {
    h.CompressedSize = kMarker32;
    h.UncompressedSize = kMarker32;
    item.CompressedSize64 = compressed;
    item.UncompressedSize64 = read;
  } else {
    h.CompressedSize = static_cast<uint32_t>(compressed);
    h.UncompressedSize = static_cast<uint32_t>(read);
  }
  return consistent;
}

void TZABaseArchiver::WriteNewEntry(TTransactionState& tx, TDirItem& item) {
  bool cancel = false;
  DoFileProgress(item.SourcePath, 0, item.Operation, TZAProgressPhase::ppStart, cancel);
  if (cancel) {
    tx.Abort = true;
    return;
  }
  TZipCentralHeader& h = item.CentralDir;
  const TEncodedName name = item.FixedNameBytes.empty() ? EncodeStoredName(item.StoredName, Options.OEMFileNames)
                                                         : TEncodedName{item.FixedNameBytes, false};
  h.Flags = static_cast<uint16_t>(name.Utf8 ? (h.Flags | kFlagUtf8) : (h.Flags & ~kFlagUtf8));
  item.HasRawName = !item.FixedNameBytes.empty();
  item.RawName = item.FixedNameBytes;

  const bool folder = item.IsFolder();
  // Taken first, so that what a worker holds for this entry is let go
  // whatever happens to it; a retry reads the source itself.
  std::unique_ptr<TZAAheadJob> ahead;
  if (!folder && tx.Ahead) ahead = tx.Ahead->Take(item.SourcePath, item.CompressionMode);
  struct stat before {};
  TZAFile source;
  uint64_t sourceSize = 0;
  if (!folder) {
    // PATH_MAX counts the terminating zero.
    if (item.SourcePath.size() >= PATH_MAX) throw EZAException(61, {item.SourcePath}, Name());
    struct stat st {};
    // The worker's copy counts only if it is of this very file, unchanged
    // since the worker read it: then the file need not be opened again (on
    // many small files the opening cost as much as their compression).
    if (ahead &&
        !(ahead->Usable && tx.SourceFolder.Stat(item.SourcePath, st) == 0 && SameFileState(ahead->Before, st)))
      ahead.reset();
    if (!ahead) {
      int error = 0;
      source = TZAFile::Open(item.SourcePath, O_RDONLY, error);
      if (source.IsOpen() && ::fstat(source.Descriptor(), &st) != 0) error = errno;
      if (!source.IsOpen() || error != 0 || S_ISDIR(st.st_mode)) {
        tx.FailureReason = ReasonForOpenError(item.SourcePath, error);
        throw EZAException(33, {item.SourcePath}, Name());
      }
    }
    sourceSize = static_cast<uint64_t>(st.st_size);
    before = st;
  }

  TZAFile& file = Dir.File;
  file.SeekToEnd();
  const uint64_t offset = file.Position();
  tx.Output.Start = offset;
  tx.Output.Used = 0;
  // An entry of 4 GiB or more, or one that starts beyond 4 GiB, gets its
  // Zip64 records whatever Zip64Mode says: refusing it would leave a large
  // file out of every backup, and a prompt would stop an unattended run.
  const bool needsZip64 = offset >= kMarker32 || sourceSize >= kMarker32 || tx.ForceZip64;
  item.Zip64 = needsZip64 || (Zip64Mode() == TZip64Mode::zmAlways && !folder);
  const uint16_t version =
      item.Zip64 ? kVersionZip64 : (Options.OEMFileNames ? kVersionOem : kVersionAnsi);
  h.VersionMadeBy = version;
  h.VersionNeeded = version;
  if (folder) {
    h.Method = kMethodStored;
    h.Crc32 = 0;
  } else {
    h.Method = item.CompressionMode != 0 ? kMethodDeflated : kMethodStored;
    h.Crc32 = kMarker32;
  }

  TZipLocalHeader local;
  local.VersionNeeded = version;
  local.Flags = h.Flags;
  local.Method = h.Method;
  local.DosTime = h.DosTime;
  local.DosDate = h.DosDate;
  local.Crc32 = h.Crc32;
  local.CompressedSize = 0;
  local.UncompressedSize = item.Zip64 ? kMarker32 : static_cast<uint32_t>(sourceSize);
  local.NameLength = static_cast<uint16_t>(name.Bytes.size());
  local.ExtraLength = item.Zip64 ? 20 : 0;


  if (offset >= kMarker32) {
    h.LocalHeaderOffset = kMarker32;
    item.LocalHeaderOffset64 = offset;
  } else {
    h.LocalHeaderOffset = static_cast<uint32_t>(offset);
    item.LocalHeaderOffset64 = offset;
  }

  auto encodeHeader = [&](uint64_t compressed, uint64_t uncompressed) {
    std::vector<uint8_t> bytes(kLocalHeaderSize + (item.Zip64 ? 20 : 0));
    const auto fixed = local.Encode();
    std::copy(fixed.begin(), fixed.end(), bytes.begin());
    if (item.Zip64) {
      uint8_t* x = bytes.data() + kLocalHeaderSize;
      PutLE16(x, kZip64ExtraId);
      PutLE16(x + 2, 16);
      PutLE64(x + 4, uncompressed);
      PutLE64(x + 12, compressed);
    }
    return bytes;
  };

  bool givenUp = false;
  {
    std::vector<uint8_t> head = encodeHeader(0, sourceSize);
    // The name goes between the fixed part and the extra field.
    std::vector<uint8_t> first(head.begin(), head.begin() + kLocalHeaderSize);
    first.insert(first.end(), name.Bytes.begin(), name.Bytes.end());
    first.insert(first.end(), head.begin() + kLocalHeaderSize, head.end());
    QueueOutput(tx, first.data(), first.size(), givenUp);
    if (givenUp) return;
  }

  if (!folder) {
    const bool consistent = CompressSource(tx, item, source, sourceSize, ahead.get());
    if (tx.Abort) return;
    // A write to the source while it was read shows in its times or size
    // (or, with a password, in the CRC-32 of the two passes): the data just
    // written may mix old and new contents, so it is read again.
    // (A worker's copy was read whole between two equal looks at the file.)
    struct stat after = before;
    if (!consistent || (source.IsOpen() && ::fstat(source.Descriptor(), &after) != 0) ||
        after.st_size != before.st_size ||
        after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
        after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
      throw TSourceChanged{};
    if (item.UncompressedSize() == 0) h.Method = kMethodStored;
    local.Method = h.Method;
    local.Crc32 = h.Crc32;
    local.CompressedSize = item.Zip64 ? kMarker32 : h.CompressedSize;
    local.UncompressedSize = item.Zip64 ? kMarker32 : h.UncompressedSize;
    std::vector<uint8_t> head = encodeHeader(item.CompressedSize(), item.UncompressedSize());
    PatchOutput(tx, offset, head.data(), kLocalHeaderSize, givenUp);
    if (item.Zip64 && !givenUp)
      PatchOutput(tx, offset + kLocalHeaderSize + name.Bytes.size(), head.data() + kLocalHeaderSize, 20, givenUp);
  } else {
    h.CompressedSize = 0;
    h.UncompressedSize = 0;
  }
  if (!givenUp) FlushOutput(tx, givenUp);
  file.SeekToEnd();
  source.Close();
  bool ignored = false;
  DoFileProgress(item.SourcePath, 100, item.Operation, TZAProgressPhase::ppEnd, ignored);
}

}  // namespace arkwell::archive
