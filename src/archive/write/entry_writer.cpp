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
#include <ctime>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "bytes/fields.h"
#include "archive/format/aes_cipher.h"
#include "archive/format/crc32.h"
#include "archive/format/extended_time.h"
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
    job->Index = Submitted++;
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
  size_t Submitted = 0;
  std::vector<uint8_t> NextDictionary;
  std::deque<std::unique_ptr<TZABlockJob>> InFlight;
};

// The fixed part of a local header followed by its Zip64 field, if any, and
// the other extra fields of the entry (an AES entry's), as the central
// header has them.
std::vector<uint8_t> LocalHeaderBytes(const TZipLocalHeader& local, bool zip64, uint64_t compressed,
                                      uint64_t uncompressed, const std::vector<TZAExtraField>& extra) {
  std::vector<uint8_t> bytes(kLocalHeaderSize + (zip64 ? kLocalZip64FieldSize : 0));
  const auto fixed = local.Encode();
  std::copy(fixed.begin(), fixed.end(), bytes.begin());
  if (zip64) {
    uint8_t* x = bytes.data() + kLocalHeaderSize;
    PutLE16(x, kZip64ExtraId);
    PutLE16(x + 2, kLocalZip64FieldSize - 4);
    PutLE64(x + 4, uncompressed);
    PutLE64(x + 12, compressed);
  }
  for (const TZAExtraField& field : extra) {
    uint8_t head[4];
    PutLE16(head, field.Id);
    PutLE16(head + 2, static_cast<uint16_t>(field.Data.size()));
    bytes.insert(bytes.end(), head, head + 4);
    bytes.insert(bytes.end(), field.Data.begin(), field.Data.end());
  }
  return bytes;
}

// Bytes of extra fields with their heads.
size_t ExtraBytes(const std::vector<TZAExtraField>& extra) {
  size_t total = 0;
  for (const TZAExtraField& field : extra) total += 4 + field.Data.size();
  return total;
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

// What an item that is neither a regular file nor a folder is left out as;
// nothing for those two.
std::optional<TZASkipReason> LeftOutKind(const struct stat& st) {
  if (S_ISFIFO(st.st_mode)) return TZASkipReason::Fifo;
  if (S_ISSOCK(st.st_mode)) return TZASkipReason::Socket;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return TZASkipReason::Device;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return TZASkipReason::Device;
  return std::nullopt;
}

}  // namespace

TZAExtraField TZABaseArchiver::ExtendedTimeFieldFor(const struct stat& st) {
  const int64_t modified = static_cast<int64_t>(st.st_mtime);
  const int64_t now = static_cast<int64_t>(::time(nullptr));
  // Written to about now: another write within the same second would leave
  // both the time and the size as they are, and the next run would keep this
  // copy of it. Without a time the file is written again next run.
  const bool settling = modified >= now - 1 && modified <= now + 1;
  if (modified == 0 || settling || !FitsExtendedTime(modified))
    return TZAExtraField{kExtendedTimeFieldId, ExtendedTimeDataWithoutTime()};
  return TZAExtraField{kExtendedTimeFieldId, ExtendedTimeData(modified)};
}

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
    // threads block by block when its turn comes. Empty files too: opening
    // and looking at one costs the writer as much as a small file. The keys
    // of every AES entry, whatever its size: an empty file's take as long.
    if (current.ToProcess(at) && !IsLayoutOnly(current.Operation(at)) && !current.IsFolder(at)) {
      const bool small = size <= ReadBlockForMode(9);
      const bool encrypted = tx.Keys && (current.Header(at).Flags & kFlagEncrypted) != 0;
      if (small || encrypted) {
        const TDirItem item = current.Get(at);
        const bool aes = encrypted && IsAesKind(item.EncryptionKind);
        if (aes && !tx.Keys->HasRoom()) return;
        if (small && !OfferAhead(*tx.Ahead, item.SourcePath, item.CompressionMode, size)) return;
        if (aes) tx.Keys->Offer(item.SourcePath, item.Password, item.EncryptionKind, RandomSource);
      }
    }
    ++tx.AheadCursor;
  }
}

bool TZABaseArchiver::OfferAhead(TZAEntryAhead& ahead, const std::string& path, int mode, uint64_t size) const {
  // Only files of one read block: a larger one is spread over the threads
  // block by block when its turn comes; stored data needs no worker.
  if (mode == 0 || size > ReadBlockForMode(mode)) return true;
  if (!ahead.HasRoom(size)) return false;
  ahead.Offer(path, mode, size, InflateCheckAt(mode));
  return true;
}

// The working values of one source on its way into the archive.
struct TZABaseArchiver::TSourceStream {
  TSourceStream(TDirItem& item, TZAFile& source, uint64_t sourceSize, const TZAAheadJob* ahead)
      : Item(item), Source(source), SourceSize(sourceSize), Ahead(ahead), Cipher(item.Password) {}

  TDirItem& Item;
  TZAFile& Source;
  const uint64_t SourceSize;
  // The source already read and compressed by a worker, or null.
  const TZAAheadJob* Ahead;
  size_t Block = 0;      // the read block of the entry's mode
  size_t BlockSize = 0;  // the read block, no larger than the source
  bool Deflated = false;
  bool Encrypted = false;
  // A stored entry has no use for the workers.
  std::optional<TBlockPipeline> Pipeline;
  // The read block of stored data with a password; stored data without one
  // goes straight into the pending output.
  uint8_t* Input = nullptr;
  TZATraditionalCipher Cipher;
  // CRC-32 of the source; with a password the second pass has its own,
  // which must come out as the first pass's that the headers carry.
  TZACrc32 Crc;
  TZACrc32 SecondPass;
  uint32_t FirstPass = 0;
  uint64_t Compressed = 0;
  bool GivenUp = false;
  // The first pass (or a worker) left the whole source in memory: a file of
  // one block is read once, and its CRC-32 and data cannot come from
  // different contents.
  bool HaveWholeSource = false;
  std::unique_ptr<TZABlockJob> FirstBlock;
  // Where the cipher stood every few MiB, for the read-back check to
  // decrypt a large entry on several threads.
  TZAStretchRecorder Stretches;
  uint64_t Read = 0;
  uint32_t StreamCrc = 0;  // of the deflated blocks written so far
  // CRC-32 of the compressed stream as written (before the cipher): the
  // read-back check looks for exactly these bytes in the file.
  uint32_t OutputCrc = 0;
  bool ZlibFailed = false;
  bool Mismatch = false;
  // AES: the entry's keys, its cipher and code, the data bytes encrypted so
  // far and those handed to the workers to encrypt, and the blocks they
  // encrypt, oldest first.
  struct TAes {
    explicit TAes(const TZAAesKeys& keys) : Keys(keys), Ctr(keys.Cipher.data()), Mac(keys.Mac.data()) {}
    TZAAesKeys Keys;
    TZAAesCtr Ctr;
    TZAHmacSha1 Mac;
    uint64_t Emitted = 0;
    uint64_t Queued = 0;
  };
  std::unique_ptr<TAes> Aes;
  std::deque<std::unique_ptr<TZABlockJob>> Encrypting;
  TZAWorkerPool* Pool = nullptr;

  TSourceStream(const TSourceStream&) = delete;
  TSourceStream& operator=(const TSourceStream&) = delete;
  // No worker touches a block once the entry has left it.
  ~TSourceStream() {
    for (auto& job : Encrypting) Pool->Wait(job->Done);
  }

  double FileProgress() const {
    return SourceSize ? 100.0 * static_cast<double>(Read) / static_cast<double>(SourceSize) : 50;
  }
};

double TZABaseArchiver::OverallPercent(const TTransactionState& tx) {
  return tx.TotalBytes ? 100.0 * static_cast<double>(tx.DoneBytes) / static_cast<double>(tx.TotalBytes) : 50;
}

bool TZABaseArchiver::ReportBlockProgress(TTransactionState& tx, const TDirItem& item, double fileProgress) {
  bool cancel = false;
  DoFileProgress(item.SourcePath, fileProgress, item.Operation, TZAProgressPhase::ppProcess, cancel);
  DoOverallProgress(OverallPercent(tx), item.Operation, TZAProgressPhase::ppProcess, cancel);
  if (cancel) tx.Abort = true;
  return !cancel;
}

void TZABaseArchiver::EmitOutput(TTransactionState& tx, TSourceStream& s, uint8_t* out, size_t size,
                                 bool encryptedAlready) {
  if (s.Aes) {
    if (!encryptedAlready) s.Aes->Ctr.Apply(out, size, s.Aes->Emitted);
    s.Aes->Mac.Update(out, size);
    s.Aes->Emitted += size;
  } else if (s.Encrypted) {
    if (s.Deflated) s.Stretches.Note(s.Cipher.State(), size);
    s.Cipher.Encrypt(out, size);
  }
  tx.Output.Used += size;
  s.Compressed += size;
}

void TZABaseArchiver::EmitCopy(TTransactionState& tx, TSourceStream& s, const uint8_t* data, size_t size,
                               bool encryptedAlready) {
  uint8_t* out = ReserveOutput(tx, size, s.GivenUp);
  if (s.GivenUp) return;
  std::copy(data, data + size, out);
  EmitOutput(tx, s, out, size, encryptedAlready);
}

void TZABaseArchiver::WriteAesHeader(TTransactionState& tx, TSourceStream& s) {
  const size_t keySize = AesKeySizeOf(s.Item.EncryptionKind);
  // The salt is half as long as the key.
  std::optional<TZAAesSaltedKeys> salted;
  if (tx.Keys) salted = tx.Keys->Take(s.Item.SourcePath, s.Item.Password, s.Item.EncryptionKind);
  if (!salted) {
    salted.emplace();
    RandomSource(salted->Salt.data(), keySize / 2);
    salted->Keys = DeriveAesKeys(s.Item.Password, salted->Salt.data(), keySize / 2, keySize);
  }
  s.Aes = std::make_unique<TSourceStream::TAes>(salted->Keys);
  QueueOutput(tx, salted->Salt.data(), keySize / 2, s.GivenUp);
  if (!s.GivenUp) QueueOutput(tx, s.Aes->Keys.Check.data(), kAesCheckSize, s.GivenUp);
  s.Compressed += keySize / 2 + kAesCheckSize;
}

void TZABaseArchiver::WriteEncryptionHeader(TTransactionState& tx, TSourceStream& s) {
  // First pass: the CRC-32 goes into the encryption header's check bytes.
  uint32_t joined = 0;
  if (s.Ahead) {
    joined = s.Ahead->Block.Crc;
    s.HaveWholeSource = true;
  } else {
    if (s.Deflated) s.FirstBlock = s.Pipeline->NewJob();
    uint8_t* buffer = s.Deflated ? s.FirstBlock->Input.get() : s.Input;
    uint64_t seen = 0;
    while (seen < s.SourceSize) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(s.BlockSize, s.SourceSize - seen));
      const size_t got = s.Source.Read(buffer, n);
      s.Crc.Update(buffer, got);
      seen += got;
      if (got < n) break;
    }
    s.HaveWholeSource = seen == s.SourceSize && s.SourceSize <= s.BlockSize;
    if (!s.HaveWholeSource) s.Source.Seek(0);
    joined = s.Crc.Value();
  }
  uint8_t header[kEncryptionHeaderSize];
  RandomSource(header, 10);
  header[10] = static_cast<uint8_t>(joined >> 16);
  header[11] = static_cast<uint8_t>(joined >> 24);
  s.Cipher.Encrypt(header, sizeof header);
  QueueOutput(tx, header, sizeof header, s.GivenUp);
  s.Compressed += sizeof header;
  s.FirstPass = joined;
}

void TZABaseArchiver::TakeAheadOutput(TTransactionState& tx, TSourceStream& s) {
  // Read and compressed by a worker: only the progress and the output remain.
  if (!ReportBlockProgress(tx, s.Item, 0)) return;
  s.Read = s.SourceSize;
  tx.DoneBytes += s.SourceSize;
  s.StreamCrc = s.Ahead->Block.Crc;
  s.OutputCrc = s.Ahead->Block.OutputCrc;
  EmitCopy(tx, s, s.Ahead->Block.Output.get(), s.Ahead->Block.OutputSize);
}

void TZABaseArchiver::StoreSource(TTransactionState& tx, TSourceStream& s) {
  while (!s.GivenUp && s.Read < s.SourceSize) {
    if (!ReportBlockProgress(tx, s.Item, s.FileProgress())) return;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(s.BlockSize, s.SourceSize - s.Read));
    size_t done = 0;
    while (done < n) {
      const size_t piece = std::min(kStoredPiece, n - done);
      uint8_t* out = ReserveOutput(tx, piece, s.GivenUp);
      if (s.GivenUp) break;
      size_t got = piece;
      if (s.HaveWholeSource)
        std::copy(s.Input + done, s.Input + done + piece, out);
      else
        got = s.Source.Read(out, piece);
      s.Read += got;
      tx.DoneBytes += got;
      done += got;
      if (got < piece) break;
      if (!s.Encrypted || s.Aes)
        s.Crc.Update(out, piece);
      else if (!s.HaveWholeSource)
        s.SecondPass.Update(out, piece);
      EmitOutput(tx, s, out, piece);
    }
    if (done < n) return;
  }
}

void TZABaseArchiver::WriteOldestBlock(TTransactionState& tx, TSourceStream& s) {
  std::unique_ptr<TZABlockJob> job = s.Pipeline->TakeOldest();
  if (job->Failed) {
    s.ZlibFailed = true;
    s.Mismatch = s.Mismatch || job->Mismatch;
  } else {
    s.StreamCrc = static_cast<uint32_t>(crc32_combine(s.StreamCrc, job->Crc, static_cast<z_off_t>(job->InputSize)));
    s.OutputCrc =
        static_cast<uint32_t>(crc32_combine(s.OutputCrc, job->OutputCrc, static_cast<z_off_t>(job->OutputSize)));
    if (s.Aes) {
      // The counter mode needs only the block's place in the entry's data:
      // a worker encrypts it while the next blocks are compressed, and the
      // code is taken over it in order when it is written.
      TZABlockJob* raw = job.get();
      const TZAAesCtr* ctr = &s.Aes->Ctr;
      const uint64_t at = s.Aes->Queued;
      s.Aes->Queued += job->OutputSize;
      s.Encrypting.push_back(std::move(job));
      tx.Pool->Submit([raw, ctr, at] { ctr->Apply(raw->Output.get(), raw->OutputSize, at); }, raw->Done);
      while (s.Encrypting.size() > 2 * static_cast<size_t>(tx.Pool->Threads())) WriteEncryptedBlock(tx, s);
      return;
    }
    if (!s.GivenUp) EmitCopy(tx, s, job->Output.get(), job->OutputSize);
  }
  s.Pipeline->Recycle(std::move(job));
}

void TZABaseArchiver::WriteEncryptedBlock(TTransactionState& tx, TSourceStream& s) {
  std::unique_ptr<TZABlockJob> job = std::move(s.Encrypting.front());
  s.Encrypting.pop_front();
  tx.Pool->Wait(job->Done);
  if (!s.GivenUp) EmitCopy(tx, s, job->Output.get(), job->OutputSize, true);
  s.Pipeline->Recycle(std::move(job));
}

void TZABaseArchiver::DeflateSource(TTransactionState& tx, TSourceStream& s) {
  TBlockPipeline& pipeline = *s.Pipeline;
  while (!s.GivenUp && !s.ZlibFailed && s.Read < s.SourceSize) {
    if (!ReportBlockProgress(tx, s.Item, s.FileProgress())) break;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(s.BlockSize, s.SourceSize - s.Read));
    std::unique_ptr<TZABlockJob> job = s.FirstBlock ? std::move(s.FirstBlock) : pipeline.NewJob();
    const size_t got = s.HaveWholeSource ? n : s.Source.Read(job->Input.get(), n);
    s.Read += got;
    tx.DoneBytes += got;
    if (got < n) {
      pipeline.Recycle(std::move(job));
      break;
    }
    job->InputSize = n;
    pipeline.Submit(std::move(job), s.Read == s.SourceSize);
    // Blocks go out in order while the workers compress those behind them.
    while (pipeline.Full() && !s.ZlibFailed) WriteOldestBlock(tx, s);
  }
  // The rest of the blocks, unless the entry is given up anyway.
  const bool complete = s.Read == s.SourceSize && !tx.Abort;
  while (complete && !pipeline.Empty() && !s.GivenUp && !s.ZlibFailed) WriteOldestBlock(tx, s);
  while (complete && !s.Encrypting.empty() && !s.GivenUp && !s.ZlibFailed) WriteEncryptedBlock(tx, s);
}

bool TZABaseArchiver::FinishSourceHeader(TTransactionState& tx, TSourceStream& s) {
  // Compressed bytes that do not give back what was read: the archive
  // must not take them, whatever the user answers to prompts.
  if (s.Mismatch && !tx.Abort) throw EZAException(8, {}, Name());
  if ((s.Read != s.SourceSize || s.ZlibFailed) && !tx.Abort)
    throw EZAException(34, {std::to_string(s.SourceSize), std::to_string(s.Read)}, Name());
  TDirItem& item = s.Item;
  if (s.Aes && !s.GivenUp && !tx.Abort) {
    const std::array<uint8_t, kAesMacSize> code = s.Aes->Mac.Final();
    QueueOutput(tx, code.data(), code.size(), s.GivenUp);
    s.Compressed += code.size();
    if (!s.GivenUp) {
      // Stored data has no compressed stream: its CRC-32 is the source's.
      TWrittenStream written{item.LocalOffset(), s.Aes->Emitted, s.Deflated ? s.OutputCrc : s.Crc.Value(), {}, {}};
      written.Aes = TWrittenStream::TAes{s.Aes->Keys.Mac, s.Aes->Keys.Check, code};
      tx.WrittenStreams.push_back(std::move(written));
    }
  } else if (s.Deflated && !s.GivenUp && !tx.Abort) {
    tx.WrittenStreams.push_back({item.LocalOffset(), s.Compressed - (s.Encrypted ? kEncryptionHeaderSize : 0),
                                 s.OutputCrc, s.Stretches.Take(), {}});
  }
  // A deflated source's CRC-32 is the blocks' joined; with a password the
  // blocks' joined value is the second pass, read separately unless the
  // source came whole.
  uint32_t value = s.Crc.Value();
  bool consistent = true;
  if (s.Aes) {
    // The authentication code protects the data in place of the CRC-32.
    value = 0;
  } else if (s.Encrypted) {
    value = s.FirstPass;
    const uint32_t second = s.Deflated || s.Ahead ? s.StreamCrc : s.SecondPass.Value();
    consistent = s.HaveWholeSource || tx.Abort || s.GivenUp || second == s.FirstPass;
  } else if (s.Deflated) {
    value = s.StreamCrc;
  }

  TZipCentralHeader& h = item.CentralDir;
  h.Crc32 = value;
  const bool tooLarge = s.Compressed >= kMarker32 || s.Read >= kMarker32;
  // Deflated data that grew past 4 GiB from a smaller file: the header
  // already written has no room for the sizes, so the entry is written again
  // with its Zip64 field.
  if (tooLarge && !item.Zip64) throw TNeedsZip64{};
  if (item.Zip64) {
    h.CompressedSize = kMarker32;
    h.UncompressedSize = kMarker32;
    item.CompressedSize64 = s.Compressed;
    item.UncompressedSize64 = s.Read;
  } else {
    h.CompressedSize = static_cast<uint32_t>(s.Compressed);
    h.UncompressedSize = static_cast<uint32_t>(s.Read);
  }
  return consistent;
}

bool TZABaseArchiver::CompressSource(TTransactionState& tx, TDirItem& item, TZAFile& source, uint64_t sourceSize,
                                     const TZAAheadJob* ahead) {
  TSourceStream s(item, source, sourceSize, ahead);
  s.Block = ReadBlockForMode(item.CompressionMode);
  s.BlockSize = static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(s.Block, sourceSize)));
  s.Deflated = item.CompressionMode != 0;
  s.Encrypted = (item.CentralDir.Flags & kFlagEncrypted) != 0;
  if (!tx.Pool) tx.Pool = std::make_unique<TZAWorkerPool>(1);
  if (s.Deflated)
    s.Pipeline.emplace(*tx.Pool, tx.SpareJobs, item.CompressionMode, s.BlockSize, InflateCheckAt(item.CompressionMode));
  if (!s.Deflated && s.Encrypted && !IsAesKind(item.EncryptionKind)) s.Input = InputBuffer(tx, s.BlockSize);
  if (sourceSize > s.Block) source.AdviseSequential();

  s.Pool = tx.Pool.get();
  if (s.Encrypted && IsAesKind(item.EncryptionKind))
    WriteAesHeader(tx, s);
  else if (s.Encrypted)
    WriteEncryptionHeader(tx, s);
  if (ahead)
    TakeAheadOutput(tx, s);
  else if (!s.GivenUp && s.Deflated)
    DeflateSource(tx, s);
  else if (!s.GivenUp)
    StoreSource(tx, s);
  return FinishSourceHeader(tx, s);
}

TEncodedName TZABaseArchiver::NameForEntry(TDirItem& item) const {
  const TEncodedName name = item.FixedNameBytes.empty() ? EncodeStoredName(item.StoredName, Options.OEMFileNames)
                                                         : TEncodedName{item.FixedNameBytes, false};
  TZipCentralHeader& h = item.CentralDir;
  h.Flags = static_cast<uint16_t>(name.Utf8 ? (h.Flags | kFlagUtf8) : (h.Flags & ~kFlagUtf8));
  item.HasRawName = !item.FixedNameBytes.empty();
  item.RawName = item.FixedNameBytes;
  return name;
}

void TZABaseArchiver::OpenEntrySource(TTransactionState& tx, const TDirItem& item,
                                      std::unique_ptr<TZAAheadJob>& ahead, TZAFile& source, struct stat& st) {
  // PATH_MAX counts the terminating zero.
  if (item.SourcePath.size() >= PATH_MAX) throw EZAException(61, {item.SourcePath}, Name());
  // The worker's copy counts only if it is of this very file, unchanged
  // since the worker read it: then the file need not be opened again (on
  // many small files the opening cost as much as their compression).
  if (ahead && !(ahead->Usable && tx.SourceFolder.Stat(item.SourcePath, st) == 0 && SameFileState(ahead->Before, st)))
    ahead.reset();
  if (ahead) return;
  // Looked at before it is opened: opening a device may act on the device.
  // A link that leads nowhere, a FIFO, a socket or a device is no failure
  // to ask the user about; it just never goes into an archive.
  int error = 0;
  if (tx.SourceFolder.Stat(item.SourcePath, st) != 0) {
    error = errno;
    tx.FailureReason = ReasonForOpenError(item.SourcePath, error);
    if (tx.FailureReason == TZASkipReason::BrokenLink) throw TSourceLeftOut{TZASkipReason::BrokenLink};
    throw EZAException(33, {item.SourcePath}, Name());
  }
  if (const auto kind = LeftOutKind(st)) throw TSourceLeftOut{*kind};
  // Never blocking: what was a file a moment ago may be a FIFO by now, and
  // a FIFO without a writer holds an open for reading for ever.
  source = TZAFile::Open(item.SourcePath, O_RDONLY | O_NONBLOCK | O_NOCTTY, error);
  if (source.IsOpen() && ::fstat(source.Descriptor(), &st) != 0) error = errno;
  if (source.IsOpen() && error == 0) {
    if (const auto kind = LeftOutKind(st)) throw TSourceLeftOut{*kind};
    // A regular file reads the same either way; a network file system may not.
    const int flags = ::fcntl(source.Descriptor(), F_GETFL);
    if (flags >= 0) ::fcntl(source.Descriptor(), F_SETFL, flags & ~O_NONBLOCK);
  }
  if (!source.IsOpen() || error != 0 || S_ISDIR(st.st_mode)) {
    tx.FailureReason = ReasonForOpenError(item.SourcePath, error);
    if (tx.FailureReason == TZASkipReason::BrokenLink) throw TSourceLeftOut{TZASkipReason::BrokenLink};
    throw EZAException(33, {item.SourcePath}, Name());
  }
}

TZipLocalHeader TZABaseArchiver::StartEntryHeaders(const TTransactionState& tx, TDirItem& item, uint64_t offset,
                                                   uint64_t sourceSize, size_t nameSize) const {
  const bool folder = item.IsFolder();
  TZipCentralHeader& h = item.CentralDir;
  // An entry of 4 GiB or more, or one that starts beyond 4 GiB, gets its
  // Zip64 records whatever Zip64Mode says: refusing it would leave a large
  // file out of every backup, and a prompt would stop an unattended run.
  const bool needsZip64 = offset >= kMarker32 || sourceSize >= kMarker32 || tx.ForceZip64;
  item.Zip64 = needsZip64 || (Zip64Mode() == TZip64Mode::zmAlways && !folder);
  uint16_t version = item.Zip64 ? kVersionZip64 : (Options.OEMFileNames ? kVersionOem : kVersionAnsi);
  const bool aes = !folder && (h.Flags & kFlagEncrypted) != 0 && IsAesKind(item.EncryptionKind);
  // An AES entry needs version 5.1 to be extracted; the host byte stays.
  if (aes) version = static_cast<uint16_t>((version & 0xFF00) | kVersionAes);
  h.VersionMadeBy = version;
  h.VersionNeeded = version;
  if (folder) {
    h.Method = kMethodStored;
    h.Crc32 = 0;
  } else if (aes) {
    // Method 99 names the real one in its extra field, which is known now:
    // an empty file is stored, as any empty entry is.
    h.Method = kMethodAes;
    h.Crc32 = 0;
    const uint16_t real = item.CompressionMode != 0 && sourceSize > 0 ? kMethodDeflated : kMethodStored;
    const auto data = AesExtraData(real, kAesVendorVersion, item.EncryptionKind);
    const TZAExtraField field{kAesExtraId, std::string(data.begin(), data.end())};
    if (IncrementalValue) {
      // The time field stays in front of it.
      std::erase_if(item.ExtraFields, [](const TZAExtraField& f) { return f.Id == kAesExtraId; });
      item.ExtraFields.push_back(field);
    } else {
      item.ExtraFields = {field};
    }
  } else {
    h.Method = item.CompressionMode != 0 ? kMethodDeflated : kMethodStored;
    h.Crc32 = kMarker32;
  }
  h.LocalHeaderOffset = offset >= kMarker32 ? kMarker32 : static_cast<uint32_t>(offset);
  item.LocalHeaderOffset64 = offset;

  TZipLocalHeader local;
  local.VersionNeeded = version;
  local.Flags = h.Flags;
  local.Method = h.Method;
  local.DosTime = h.DosTime;
  local.DosDate = h.DosDate;
  local.Crc32 = h.Crc32;
  local.CompressedSize = 0;
  local.UncompressedSize = item.Zip64 ? kMarker32 : static_cast<uint32_t>(sourceSize);
  local.NameLength = static_cast<uint16_t>(nameSize);
  local.ExtraLength = static_cast<uint16_t>((item.Zip64 ? kLocalZip64FieldSize : 0) + ExtraBytes(item.ExtraFields));
  return local;
}

void TZABaseArchiver::FinishEntryHeaders(TTransactionState& tx, const TDirItem& item, TZipLocalHeader& local,
                                         uint64_t offset, bool& givenUp) {
  const TZipCentralHeader& h = item.CentralDir;
  local.Method = h.Method;
  local.Crc32 = h.Crc32;
  local.CompressedSize = item.Zip64 ? kMarker32 : h.CompressedSize;
  local.UncompressedSize = item.Zip64 ? kMarker32 : h.UncompressedSize;
  const std::vector<uint8_t> head =
      LocalHeaderBytes(local, item.Zip64, item.CompressedSize(), item.UncompressedSize(), item.ExtraFields);
  PatchOutput(tx, offset, head.data(), kLocalHeaderSize, givenUp);
  if (item.Zip64 && !givenUp)
    PatchOutput(tx, offset + kLocalHeaderSize + local.NameLength, head.data() + kLocalHeaderSize,
                kLocalZip64FieldSize, givenUp);
}

void TZABaseArchiver::WriteNewEntry(TTransactionState& tx, TDirItem& item) {
  bool cancel = false;
  DoFileProgress(item.SourcePath, 0, item.Operation, TZAProgressPhase::ppStart, cancel);
  if (cancel) {
    tx.Abort = true;
    return;
  }
  const TEncodedName name = NameForEntry(item);
  const bool folder = item.IsFolder();
  // Taken first, so that what a worker holds for this entry is let go
  // whatever happens to it; a retry reads the source itself.
  std::unique_ptr<TZAAheadJob> ahead;
  if (!folder && tx.Ahead) ahead = tx.Ahead->Take(item.SourcePath, item.CompressionMode);
  struct stat before {};
  TZAFile source;
  if (!folder) OpenEntrySource(tx, item, ahead, source, before);
  const uint64_t sourceSize = folder ? 0 : static_cast<uint64_t>(before.st_size);
  if (IncrementalValue) {
    // The time of the very state that is read now, which the next run
    // compares with: a folder is looked at here, a file was just now.
    struct stat state = before;
    if (folder && ::stat(item.SourcePath.c_str(), &state) != 0) state = {};
    item.ExtraFields = {ExtendedTimeFieldFor(state)};
  }

  TZAFile& file = Dir.File;
  file.SeekToEnd();
  const uint64_t offset = file.Position();
  tx.Output.Start = offset;
  tx.Output.Used = 0;
  TZipLocalHeader local = StartEntryHeaders(tx, item, offset, sourceSize, name.Bytes.size());

  bool givenUp = false;
  {
    const std::vector<uint8_t> head = LocalHeaderBytes(local, item.Zip64, 0, sourceSize, item.ExtraFields);
    // The name goes between the fixed part and the extra field.
    std::vector<uint8_t> first(head.begin(), head.begin() + kLocalHeaderSize);
    first.insert(first.end(), name.Bytes.begin(), name.Bytes.end());
    first.insert(first.end(), head.begin() + kLocalHeaderSize, head.end());
    QueueOutput(tx, first.data(), first.size(), givenUp);
    if (givenUp) return;
  }

  TZipCentralHeader& h = item.CentralDir;
  if (!folder) {
    const bool consistent = CompressSource(tx, item, source, sourceSize, ahead.get());
    if (tx.Abort) return;
    // A write to the source while it was read shows in its times or size
    // (or, with a password, in the CRC-32 of the two passes): the data just
    // written may mix old and new contents, so it is read again.
    // (A worker's copy was read whole between two equal looks at the file.)
    struct stat after = before;
    if (!consistent || (source.IsOpen() && ::fstat(source.Descriptor(), &after) != 0) ||
        !SameFileState(before, after))
      throw TSourceChanged{};
    if (item.UncompressedSize() == 0 && h.Method != kMethodAes) h.Method = kMethodStored;
    FinishEntryHeaders(tx, item, local, offset, givenUp);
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
