// Writing one new entry: local header, then the source compressed block by
// block (raw deflate, Z_SYNC_FLUSH between blocks), optionally encrypted,
// then the header again with the final CRC-32 and sizes.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "archive/byte_order.h"
#include "archive/crc32.h"
#include "archive/name_encoding.h"
#include "archive/traditional_cipher.h"
#include "archive/zip_archiver.h"

namespace {

// Owns one deflate stream.
class TDeflateStream {
 public:
  explicit TDeflateStream(int level) {
    // "1.2.3" selects the classic defaults: deflate, 15 window bits with the
    // zlib wrapper, memory level 8, default strategy.
    Result = deflateInit_(&Stream, level, "1.2.3", static_cast<int>(sizeof(z_stream)));
  }
  ~TDeflateStream() {
    if (Result == Z_OK) deflateEnd(&Stream);
  }
  TDeflateStream(const TDeflateStream&) = delete;
  TDeflateStream& operator=(const TDeflateStream&) = delete;

  bool Ok() const { return Result == Z_OK; }

  // Compresses one block into `out` (replaced); false on a zlib error.
  bool Block(const uint8_t* data, size_t size, bool last, std::vector<uint8_t>& out) {
    const size_t initial = ((size + size / 10 + 12) + 255) / 256 * 256;
    out.resize(initial);
    Stream.next_in = const_cast<Bytef*>(data);
    Stream.avail_in = static_cast<uInt>(size);
    size_t produced = 0;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    while (true) {
      if (produced == out.size()) out.resize(out.size() + 65536);
      Stream.next_out = out.data() + produced;
      Stream.avail_out = static_cast<uInt>(out.size() - produced);
      const int rc = deflate(&Stream, flush);
      produced = out.size() - Stream.avail_out;
      if (rc < 0 && rc != Z_BUF_ERROR) return false;
      if (last ? rc == Z_STREAM_END : (Stream.avail_out != 0 && Stream.avail_in == 0)) break;
      if (rc == Z_BUF_ERROR && Stream.avail_out != 0) return false;
    }
    out.resize(produced);
    return true;
  }

 private:
  z_stream Stream{};
  int Result = Z_STREAM_ERROR;
};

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

void TZABaseArchiver::CompressSource(TTransactionState& tx, TDirItem& item, TZAFile& source, uint64_t sourceSize) {
  const size_t block = ReadBlockForMode(item.CompressionMode);
  std::vector<uint8_t> input(static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(block, sourceSize))));
  std::vector<uint8_t> output;
  const bool deflated = item.CompressionMode != 0;
  TDeflateStream stream(item.CompressionMode);
  if (!stream.Ok()) throw EZAException(34, {std::to_string(sourceSize), "0"}, Name());

  const bool encrypted = (item.CentralDir.Flags & kFlagEncrypted) != 0;
  TZATraditionalCipher cipher(item.Password);
  TZACrc32 crc;
  uint64_t compressed = 0;
  bool givenUp = false;

  if (encrypted) {
    // First pass: the CRC-32 goes into the encryption header's check bytes.
    uint64_t seen = 0;
    while (seen < sourceSize) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(input.size(), sourceSize - seen));
      const size_t got = source.Read(input.data(), n);
      crc.Update(input.data(), got);
      seen += got;
      if (got < n) break;
    }
    source.Seek(0);
    uint8_t header[kEncryptionHeaderSize];
    RandomSource(header, 10);
    header[10] = static_cast<uint8_t>(crc.Value() >> 16);
    header[11] = static_cast<uint8_t>(crc.Value() >> 24);
    cipher.Encrypt(header, sizeof header);
    WriteArchiveBytes(tx, header, sizeof header, givenUp);
    compressed += sizeof header;
  }

  uint64_t read = 0;
  bool first = true;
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
    const size_t n = static_cast<size_t>(std::min<uint64_t>(input.size(), sourceSize - read));
    const size_t got = source.Read(input.data(), n);
    read += got;
    tx.DoneBytes += got;
    if (got < n) break;
    if (!encrypted) crc.Update(input.data(), n);
    const bool last = read == sourceSize;
    const uint8_t* out = input.data();
    size_t outSize = n;
    if (deflated) {
      if (!stream.Block(input.data(), n, last, output)) {
        zlibFailed = true;
        break;
      }
      size_t begin = 0;
      size_t end = output.size();
      if (first) begin = std::min<size_t>(2, end);  // zlib header
      if (last) end = end >= begin + 4 ? end - 4 : begin;  // Adler-32 trailer
      out = output.data() + begin;
      outSize = end - begin;
    }
    first = false;
    if (encrypted) cipher.Encrypt(const_cast<uint8_t*>(out), outSize);
    WriteArchiveBytes(tx, out, outSize, givenUp);
    compressed += outSize;
  }

  if ((read != sourceSize || zlibFailed) && !tx.Abort)
    throw EZAException(34, {std::to_string(sourceSize), std::to_string(read)}, Name());

  TZipCentralHeader& h = item.CentralDir;
  h.Crc32 = crc.Value();
  const bool tooLarge = compressed >= kMarker32 || read >= kMarker32;
  if ((tooLarge || Zip64Mode() == TZip64Mode::zmAlways) && !item.Zip64) {
    if (Zip64Mode() == TZip64Mode::zmDisabled || tooLarge)
      throw EZAException(41, {item.SourcePath}, Name());
  }
  if (item.Zip64) {
    h.CompressedSize = kMarker32;
    h.UncompressedSize = kMarker32;
    item.CompressedSize64 = compressed;
    item.UncompressedSize64 = read;
  } else {
    h.CompressedSize = static_cast<uint32_t>(compressed);
    h.UncompressedSize = static_cast<uint32_t>(read);
  }
}

void TZABaseArchiver::WriteNewEntry(TTransactionState& tx, TDirItem& item) {
  bool cancel = false;
  DoFileProgress(item.SourcePath, 0, item.Operation, TZAProgressPhase::ppStart, cancel);
  if (cancel) {
    tx.Abort = true;
    return;
  }
  TZipCentralHeader& h = item.CentralDir;
  const TEncodedName name = EncodeStoredName(item.StoredName, Options.OEMFileNames);
  h.Flags = static_cast<uint16_t>(name.Utf8 ? (h.Flags | kFlagUtf8) : (h.Flags & ~kFlagUtf8));
  item.HasRawName = false;

  const bool folder = item.IsFolder();
  TZAFile source;
  uint64_t sourceSize = 0;
  if (!folder) {
    // PATH_MAX counts the terminating zero.
    if (item.SourcePath.size() >= PATH_MAX) throw EZAException(61, {item.SourcePath}, Name());
    int error = 0;
    source = TZAFile::Open(item.SourcePath, O_RDONLY, error);
    struct stat st {};
    if (!source.IsOpen() || ::fstat(source.Descriptor(), &st) != 0 || S_ISDIR(st.st_mode))
      throw EZAException(33, {item.SourcePath}, Name());
    sourceSize = static_cast<uint64_t>(st.st_size);
  }

  TZAFile& file = Dir.File;
  file.SeekToEnd();
  const uint64_t offset = file.Position();
  const bool needsZip64 = offset >= kMarker32 || sourceSize >= kMarker32;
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

  if (needsZip64 && Zip64Mode() == TZip64Mode::zmDisabled) throw EZAException(43, {item.SourcePath}, Name());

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
    WriteArchiveBytes(tx, first.data(), first.size(), givenUp);
    if (givenUp) return;
  }

  if (!folder) {
    CompressSource(tx, item, source, sourceSize);
    if (tx.Abort) return;
    if (item.UncompressedSize() == 0) h.Method = kMethodStored;
    local.Method = h.Method;
    local.Crc32 = h.Crc32;
    local.CompressedSize = item.Zip64 ? kMarker32 : h.CompressedSize;
    local.UncompressedSize = item.Zip64 ? kMarker32 : h.UncompressedSize;
    std::vector<uint8_t> head = encodeHeader(item.CompressedSize(), item.UncompressedSize());
    file.Seek(offset);
    WriteArchiveBytes(tx, head.data(), kLocalHeaderSize, givenUp);
    if (item.Zip64 && !givenUp) {
      file.Seek(offset + kLocalHeaderSize + name.Bytes.size());
      WriteArchiveBytes(tx, head.data() + kLocalHeaderSize, 20, givenUp);
    }
    file.SeekToEnd();
  } else {
    h.CompressedSize = 0;
    h.UncompressedSize = 0;
  }
  source.Close();
  bool ignored = false;
  DoFileProgress(item.SourcePath, 100, item.Operation, TZAProgressPhase::ppEnd, ignored);
}
