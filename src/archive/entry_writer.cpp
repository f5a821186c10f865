// Writing one new entry: local header, then the source compressed block by
// block (raw deflate, Z_SYNC_FLUSH between blocks), optionally encrypted,
// then the header again with the final CRC-32 and sizes.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "archive/byte_order.h"
#include "archive/crc32.h"
#include "archive/name_encoding.h"
#include "archive/traditional_cipher.h"
#include "archive/zip_archiver.h"

namespace arkwell::archive {

namespace {

// A small entry collects whole in the pending output before it is written.
constexpr size_t kPendingOutput = 256 * 1024;
// Stored data goes from the source to the pending output in pieces of this
// size inside a read block, so that each piece is still in the processor's
// cache for the CRC-32, the cipher and the write.
constexpr size_t kStoredPiece = 128 * 1024;
// Further output room when deflate fills what a block was given.
constexpr size_t kMoreOutput = 65536;

// Output room of one block: n + n / 10 + 12 bytes, taken up to a multiple of 256.
size_t BlockOutputRoom(size_t n) { return ((n + n / 10 + 12) + 255) / 256 * 256; }

// Owns one deflate stream.
class TDeflateStream {
 public:
  explicit TDeflateStream(int level) {
    // Deflate with 15 window bits, memory level 8 and the default strategy,
    // as "1.2.3" selects, in its raw form: the stream is the same as inside
    // the zlib wrapper, whose 2-byte header and Adler-32 trailer the entry
    // leaves out, and zlib does not compute a checksum nobody uses.
    Result = deflateInit2_(&Stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, "1.2.3",
                           static_cast<int>(sizeof(z_stream)));
  }
  ~TDeflateStream() {
    if (Result == Z_OK) deflateEnd(&Stream);
  }
  TDeflateStream(const TDeflateStream&) = delete;
  TDeflateStream& operator=(const TDeflateStream&) = delete;

  bool Ok() const { return Result == Z_OK; }

  void SetInput(const uint8_t* data, size_t size) {
    Stream.next_in = const_cast<Bytef*>(data);
    Stream.avail_in = static_cast<uInt>(size);
  }
  bool InputUsed() const { return Stream.avail_in == 0; }

  // One deflate call into out[0, room); `produced` gets the bytes it wrote.
  int Deflate(uint8_t* out, size_t room, int flush, size_t& produced) {
    Stream.next_out = out;
    Stream.avail_out = static_cast<uInt>(room);
    const int rc = deflate(&Stream, flush);
    produced = room - Stream.avail_out;
    return rc;
  }

 private:
  z_stream Stream{};
  int Result = Z_STREAM_ERROR;
};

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

bool TZABaseArchiver::CompressSource(TTransactionState& tx, TDirItem& item, TZAFile& source, uint64_t sourceSize) {
  const size_t block = ReadBlockForMode(item.CompressionMode);
  const size_t blockSize = static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(block, sourceSize)));
  const bool deflated = item.CompressionMode != 0;
  const bool encrypted = (item.CentralDir.Flags & kFlagEncrypted) != 0;
  // A stored entry has no use for a deflate stream.
  std::optional<TDeflateStream> stream;
  if (deflated) {
    stream.emplace(item.CompressionMode);
    if (!stream->Ok()) throw EZAException(34, {std::to_string(sourceSize), "0"}, Name());
  }
  // Stored data without a password goes straight into the pending output.
  uint8_t* const input = (deflated || encrypted) ? InputBuffer(tx, blockSize) : nullptr;
  if (sourceSize > block) source.AdviseSequential();

  TZATraditionalCipher cipher(item.Password);
  TZACrc32 crc;
  // With a password the second pass has its own CRC-32, which must come out
  // as the first pass's that the headers carry.
  TZACrc32 secondPass;
  uint64_t compressed = 0;
  bool givenUp = false;
  // The first pass left the whole source in `input`: a file of one block is
  // read once, and its CRC-32 and data cannot come from different contents.
  bool haveWholeSource = false;

  if (encrypted) {
    // First pass: the CRC-32 goes into the encryption header's check bytes.
    uint64_t seen = 0;
    while (seen < sourceSize) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(blockSize, sourceSize - seen));
      const size_t got = source.Read(input, n);
      crc.Update(input, got);
      seen += got;
      if (got < n) break;
    }
    haveWholeSource = seen == sourceSize && sourceSize <= blockSize;
    if (!haveWholeSource) source.Seek(0);
    uint8_t header[kEncryptionHeaderSize];
    RandomSource(header, 10);
    header[10] = static_cast<uint8_t>(crc.Value() >> 16);
    header[11] = static_cast<uint8_t>(crc.Value() >> 24);
    cipher.Encrypt(header, sizeof header);
    QueueOutput(tx, header, sizeof header, givenUp);
    compressed += sizeof header;
  }

  // Output bytes in the pending buffer are final: encrypt and count them.
  auto emit = [&](uint8_t* out, size_t size) {
    if (encrypted) cipher.Encrypt(out, size);
    tx.Output.Used += size;
    compressed += size;
  };

  uint64_t read = 0;
  bool zlibFailed = false;
  while (!givenUp && read < sourceSize) {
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
      const size_t got = haveWholeSource ? n : source.Read(input, n);
      read += got;
      tx.DoneBytes += got;
      if (got < n) break;
      if (!encrypted)
        crc.Update(input, n);
      else if (!haveWholeSource)
        secondPass.Update(input, n);
      const bool last = read == sourceSize;
      const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
      stream->SetInput(input, n);
      size_t room = BlockOutputRoom(n);
      while (true) {
        uint8_t* out = ReserveOutput(tx, room, givenUp);
        if (givenUp) break;
        size_t produced = 0;
        const int rc = stream->Deflate(out, room, flush, produced);
        if (rc < 0 && rc != Z_BUF_ERROR) {
          zlibFailed = true;
          break;
        }
        emit(out, produced);
        if (last ? rc == Z_STREAM_END : (produced < room && stream->InputUsed())) break;
        if (rc == Z_BUF_ERROR && produced < room) {
          zlibFailed = true;
          break;
        }
        room = kMoreOutput;
      }
      if (zlibFailed) break;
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

  if ((read != sourceSize || zlibFailed) && !tx.Abort)
    throw EZAException(34, {std::to_string(sourceSize), std::to_string(read)}, Name());
  const bool consistent = !encrypted || haveWholeSource || tx.Abort || secondPass.Value() == crc.Value();

  TZipCentralHeader& h = item.CentralDir;
  h.Crc32 = crc.Value();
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
  struct stat before {};
  TZAFile source;
  uint64_t sourceSize = 0;
  if (!folder) {
    // PATH_MAX counts the terminating zero.
    if (item.SourcePath.size() >= PATH_MAX) throw EZAException(61, {item.SourcePath}, Name());
    int error = 0;
    source = TZAFile::Open(item.SourcePath, O_RDONLY, error);
    struct stat st {};
    if (source.IsOpen() && ::fstat(source.Descriptor(), &st) != 0) error = errno;
    if (!source.IsOpen() || error != 0 || S_ISDIR(st.st_mode)) {
      tx.FailureReason = ReasonForOpenError(item.SourcePath, error);
      throw EZAException(33, {item.SourcePath}, Name());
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
    const bool consistent = CompressSource(tx, item, source, sourceSize);
    if (tx.Abort) return;
    // A write to the source while it was read shows in its times or size
    // (or, with a password, in the CRC-32 of the two passes): the data just
    // written may mix old and new contents, so it is read again.
    struct stat after {};
    if (!consistent || ::fstat(source.Descriptor(), &after) != 0 || after.st_size != before.st_size ||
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
