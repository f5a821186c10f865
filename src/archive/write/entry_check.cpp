/*
 * Checks entries this transaction wrote by reading them back from the archive file.
 * CheckWrittenEntry first compares the local header with the central record. It then takes one of
 * several paths: a MAC recomputation for AES entries, a CRC-32 over the compressed bytes when the
 * writer kept that sum, or decryption and inflation checked against the entry's CRC-32 and size.
 * TZAArchiveBytes answers reads from a preloaded span of the file when the span covers them, and
 * from the file otherwise. Encrypted deflated data is queued as decrypt lanes, which DecryptLanes
 * runs several at once. When TZAStretchRecorder cut the data into stretches, StretchLanes makes
 * one lane per stretch and JoinCipherStretches chains their keys and combines their sums.
 */
#include "archive/write/entry_check.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "archive/format/aes_cipher.h"
#include "archive/format/crc32.h"
#include "archive/format/raw_inflate.h"
#include "archive/format/traditional_cipher.h"
#include "archive/format/zip_records.h"

namespace arkwell::archive {

namespace {

// The largest buffer any check reads or inflates into at a time; smaller entries get buffers of
// their own size, at least one byte.
constexpr size_t kCheckBlock = 1 << 20;
// Each encrypted stream decrypted side by side is read this much at a time.
constexpr size_t kLaneChunk = 256 << 10;
// The floor for the inflate output buffer: a 10-byte entry still gets 4096 bytes, while a 5 MiB
// entry gets kCheckBlock.
constexpr uint64_t kMinOutput = 4096;

// Only where the lane's encrypted bytes start, how many there are and the keys to start from; its
// results are filled in by DecryptLanes.
TDecryptLane NewLane(uint64_t at, uint64_t size, const TZACipherKeys& keys) {
  TDecryptLane lane;
  lane.At = at;
  lane.Size = size;
  lane.Keys = keys;
  return lane;
}

// An AES entry written by this transaction: its password check and the
// authentication code over its encrypted data, recomputed from the file with
// the entry's key, must be those the writer made. The code ties every byte:
// one that differs in the file fails it.
std::string CheckAesEntry(const TZAArchiveBytes& archive, const TDirItem& item, const TWrittenStream* written,
                          uint64_t at, uint64_t left) {
  if (!written || !written->Aes) return "AES entry without its record";
  const TWrittenStream::TAes& aes = *written->Aes;
  // The salt (half the key size) comes before the password check, so with a 32-byte key the data
  // begins 16 bytes plus the check size after `at`.
  const uint64_t head = AesKeySizeOf(item.EncryptionKind) / 2 + kAesCheckSize;
  if (left != head + written->CompressedSize + kAesMacSize) return "compressed size differs";
  uint8_t check[kAesCheckSize];
  // The password check is the last part of that head, right before the encrypted data.
  if (!archive.ReadAt(at + head - kAesCheckSize, check, sizeof check)) return "password check unreadable";
  if (!std::equal(check, check + kAesCheckSize, aes.Check.begin())) return "password check differs";
  at += head;
  TZAHmacSha1 mac(aes.MacKey.data());
  uint64_t data = written->CompressedSize;
  // When the preloaded span holds all the data, the MAC runs over it in place; otherwise the data
  // is read in chunks of at most kCheckBlock into the shared room.
  if (const uint8_t* held = archive.View(at, static_cast<size_t>(data))) {
    mac.Update(held, static_cast<size_t>(data));
    at += data;
  } else {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(kCheckBlock, std::max<uint64_t>(data, 1)));
    uint8_t* const buffer = archive.Room(size);
    while (data > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size, data));
      if (!archive.ReadAt(at, buffer, n)) return "data unreadable";
      mac.Update(buffer, n);
      at += n;
      data -= n;
    }
  }
  uint8_t stored[kAesMacSize];
  if (!archive.ReadAt(at, stored, sizeof stored)) return "authentication code unreadable";
  const std::array<uint8_t, kAesMacSize> computed = mac.Final();
  // The stored code is first compared with the one computed from the file, then the computed one
  // with the writer's, so each message tells which comparison failed.
  if (!std::equal(computed.begin(), computed.end(), stored)) return "authentication code differs";
  return computed == aes.Code ? std::string() : "authentication code differs from the one written";
}

}  // namespace

// The buffer only grows; a smaller request reuses it, and its old contents are not kept
// meaningful.
uint8_t* TZAArchiveBytes::TBuffer::Reserve(size_t size) {
  // Not cleared: what is read fills it.
  if (Capacity < size) {
    Bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
    Capacity = size;
  }
  return Bytes.get();
}

bool TZAArchiveBytes::Preload(uint64_t start, size_t size) {
  // Size is zeroed first, so after a failed read View returns null for every request instead of
  // pointing into stale bytes.
  Size = 0;
  if (!File.ReadAt(start, Span.Reserve(size), size)) return false;
  Start = start;
  Size = size;
  return true;
}

const uint8_t* TZAArchiveBytes::View(uint64_t offset, size_t size) const {
  // Written with subtractions so offset plus size cannot wrap: with Start 1000 and Size 500,
  // View(1400, 100) succeeds but View(1400, 101) returns null.
  if (offset < Start || offset - Start > Size || size > Size - (offset - Start)) return nullptr;
  return Span.Bytes.get() + (offset - Start);
}

// All callers share this one buffer, so a later larger request replaces it and invalidates an
// earlier pointer.
uint8_t* TZAArchiveBytes::Room(size_t size) const { return Pieces.Reserve(std::max<size_t>(size, 1)); }

bool TZAArchiveBytes::ReadAt(uint64_t offset, void* data, size_t size) const {
  if (const uint8_t* held = View(offset, size)) {
    std::copy(held, held + size, static_cast<uint8_t*>(data));
    return true;
  }
  return File.ReadAt(offset, data, size);
}

std::string CheckWrittenEntry(const TZAArchiveBytes& archive, const TDirItem& item, const TWrittenStream* written,
                              std::vector<TDecryptLane>& deferred) {
  const uint64_t offset = item.LocalOffset();
  uint8_t fixed[kLocalHeaderSize];
  if (!archive.ReadAt(offset, fixed, sizeof fixed)) return "local header unreadable";
  const TZipLocalHeader local = TZipLocalHeader::Decode(fixed);
  const TZipCentralHeader& h = item.CentralDir;
  if (local.Signature != kLocalHeaderSignature) return "no local header";
  // Sizes are compared only without Zip64, where the fixed fields hold them; with Zip64 they are
  // carried elsewhere.
  if (local.Method != h.Method || local.Flags != h.Flags || local.Crc32 != h.Crc32) return "local header differs";
  if (!item.Zip64 && (local.CompressedSize != h.CompressedSize || local.UncompressedSize != h.UncompressedSize))
    return "local header sizes differ";

  // The data follows the fixed header, the name and the extra field.
  uint64_t at = offset + kLocalHeaderSize + local.NameLength + local.ExtraLength;
  uint64_t left = item.CompressedSize();
  if (h.Method == kMethodAes) return CheckAesEntry(archive, item, written, at, left);
  const bool encrypted = (h.Flags & kFlagEncrypted) != 0;
  TZATraditionalCipher cipher(item.Password);
  if (encrypted) {
    uint8_t header[kEncryptionHeaderSize];
    // Once decrypted, the last byte of the encryption header must equal the top byte of the
    // entry's CRC-32.
    if (left < sizeof header || !archive.ReadAt(at, header, sizeof header)) return "encryption header unreadable";
    cipher.Decrypt(header, sizeof header);
    if (header[11] != static_cast<uint8_t>(h.Crc32 >> 24)) return "encryption check byte differs";
    at += sizeof header;
    left -= sizeof header;
  }

  const bool deflated = h.Method == kMethodDeflated;
  // For deflated data the writer kept, only the compressed bytes are compared here: the writer
  // already inflated them in memory while compressing.
  if (deflated && written) {
    if (left != written->CompressedSize) return "compressed size differs";
    if (!written->Stretches.empty()) {
      // The data is decrypted stretch by stretch elsewhere; the chain of
      // keys starts where the header left the cipher, and the stretches
      // must cover the data exactly.
      if (!encrypted || cipher.State() != written->Stretches.front().Keys) return "encryption keys differ";
      uint64_t covered = 0;
      for (const TCipherStretch& stretch : written->Stretches) {
        if (stretch.Offset != covered) return "stretches do not cover the data";
        covered += stretch.Size;
      }
      return covered == left ? std::string() : "stretches do not cover the data";
    }
    if (encrypted) {
      // Encrypted data without stretches becomes one deferred lane, starting from the keys after
      // the header; the empty result means only that nothing failed so far.
      deferred.push_back(NewLane(at, left, cipher.State()));
      return {};
    }
    TZACrc32 crc;
    if (const uint8_t* held = archive.View(at, static_cast<size_t>(left))) {
      crc.Update(held, static_cast<size_t>(left));
      return crc.Value() == written->CompressedCrc ? std::string() : "compressed data differs";
    }
    const size_t size = static_cast<size_t>(std::min<uint64_t>(kCheckBlock, std::max<uint64_t>(left, 1)));
    uint8_t* const buffer = archive.Room(size);
    while (left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size, left));
      if (!archive.ReadAt(at, buffer, n)) return "data unreadable";
      at += n;
      left -= n;
      crc.Update(buffer, n);
    }
    return crc.Value() == written->CompressedCrc ? std::string() : "compressed data differs";
  }
  // Buffers as large as the entry needs, up to a block, and not cleared: a
  // backup of many small files checks each of them, and clearing a whole
  // block per file costs more than the check itself.
  const size_t inSize = static_cast<size_t>(std::min<uint64_t>(kCheckBlock, std::max<uint64_t>(left, 1)));
  TZACrc32 crc;
  uint64_t plain = 0;
  if (!deflated) {
    // Stored data: its CRC-32 straight from the bytes already read, unless
    // they have to be decrypted first.
    const uint8_t* held = encrypted ? nullptr : archive.View(at, static_cast<size_t>(left));
    if (held) {
      crc.Update(held, static_cast<size_t>(left));
      plain = left;
      left = 0;
    }
    uint8_t* const buffer = held ? nullptr : archive.Room(inSize);
    while (left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(inSize, left));
      if (!archive.ReadAt(at, buffer, n)) return "data unreadable";
      at += n;
      left -= n;
      if (encrypted) cipher.Decrypt(buffer, n);
      crc.Update(buffer, n);
      plain += n;
    }
    if (plain != item.UncompressedSize()) return "size differs";
    return crc.Value() == h.Crc32 ? std::string() : "CRC-32 differs";
  }
  // Reached for deflated entries without a writer's record: the data is inflated and checked
  // against the central CRC-32 and size.
  TZARawInflater inflater;
  const size_t outSize =
      static_cast<size_t>(std::min<uint64_t>(kCheckBlock, std::max<uint64_t>(item.UncompressedSize(), kMinOutput)));
  const auto inBuffer = std::make_unique_for_overwrite<uint8_t[]>(inSize);
  const auto outBuffer = std::make_unique_for_overwrite<uint8_t[]>(outSize);
  const std::span<uint8_t> in(inBuffer.get(), inSize);
  const std::span<uint8_t> out(outBuffer.get(), outSize);
  bool ended = false;
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(in.size(), left));
    if (!archive.ReadAt(at, in.data(), n)) return "data unreadable";
    at += n;
    left -= n;
    if (encrypted) cipher.Decrypt(in.data(), n);
    // Until the input is used up and inflate has handed out all it holds.
    std::span<const uint8_t> rest(in.data(), n);
    TZARawInflater::TStep step;
    do {
      step = inflater.Inflate(rest, out);
      if (step.Damaged) return "deflate data damaged";
      rest = rest.subspan(step.Used);
      crc.Update(out.data(), step.Produced);
      plain += step.Produced;
      if (step.Ended) ended = true;
      // Inflate made no progress on this piece, so the loop stops and the outer loop reads more
      // input rather than spinning.
      if (step.Used == 0 && step.Produced == 0) break;
    } while (!ended && (!rest.empty() || step.Produced == out.size()));
  }
  // An entry with no uncompressed bytes passes even if no end of stream was seen.
  if (!ended && item.UncompressedSize() > 0) return "deflate data cut short";
  if (plain != item.UncompressedSize()) return "size differs";
  if (crc.Value() != h.Crc32) return "CRC-32 differs";
  return {};
}

void TZAStretchRecorder::Note(const TZACipherKeys& keys, size_t size) {
  if (size == 0) return;
  // A new stretch opens once the last one has reached kCipherStretchBytes; it records the offset
  // reached so far and the keys the caller passes, so every stretch but the last is at least that
  // long.
  if (Stretches.empty() || Stretches.back().Size >= kCipherStretchBytes) Stretches.push_back({Total, 0, keys});
  Stretches.back().Size += size;
  Total += size;
}

std::vector<TCipherStretch> TZAStretchRecorder::Take() {
  std::vector<TCipherStretch> taken;
  // A single stretch is dropped, so data encrypted in one piece is checked as one deferred lane.
  if (Stretches.size() > 1) taken.swap(Stretches);
  Stretches.clear();
  Total = 0;
  return taken;
}

// Computes the same data start as CheckWrittenEntry, without comparing the header with the central
// record.
std::optional<uint64_t> EntryDataStart(const TZAFile& file, uint64_t localOffset) {
  uint8_t fixed[kLocalHeaderSize];
  if (!file.ReadAt(localOffset, fixed, sizeof fixed)) return std::nullopt;
  const TZipLocalHeader local = TZipLocalHeader::Decode(fixed);
  if (local.Signature != kLocalHeaderSignature) return std::nullopt;
  return localOffset + kLocalHeaderSize + local.NameLength + local.ExtraLength;
}

// Decrypts up to kWays lanes at once, each in its own kLaneChunk slice of one allocation, and
// stores each lane's CRC-32, end keys and whether it was read whole.
void DecryptLanes(const TZAArchiveBytes& archive, std::span<TDecryptLane> lanes) {
  constexpr size_t kWays = TZATraditionalCipher::kSideBySide;
  // A lane being decrypted: its cipher, its sum and its buffer's bytes
  // read and decrypted so far.
  struct TRunning {
    TDecryptLane* Lane;
    TZATraditionalCipher Cipher;
    TZACrc32 Crc;
    uint64_t Next;
    uint64_t Left;
    uint8_t* Buffer;
    size_t Have = 0;
    size_t Used = 0;
  };
  const auto buffers = std::make_unique_for_overwrite<uint8_t[]>(kWays * kLaneChunk);
  std::vector<TRunning> running;
  running.reserve(kWays);
  size_t next = 0;
  // Gives a free buffer to the next lane that has bytes; empty ones end at once.
  auto startNext = [&](uint8_t* buffer) {
    while (next < lanes.size()) {
      TDecryptLane& lane = lanes[next++];
      if (lane.Size == 0) {
        lane.Read = true;
        lane.Crc = 0;
        lane.EndKeys = lane.Keys;
        continue;
      }
      running.push_back({.Lane = &lane,
                         .Cipher = TZATraditionalCipher(lane.Keys),
                         .Crc = {},
                         .Next = lane.At,
                         .Left = lane.Size,
                         .Buffer = buffer});
      return;
    }
  };
  for (size_t w = 0; w < kWays; ++w) startNext(buffers.get() + w * kLaneChunk);
  // Ends the lane at `r` (read whole or not) and starts the next in its buffer.
  auto finish = [&](size_t r, bool read) {
    TRunning& done = running[r];
    done.Lane->Read = read;
    done.Lane->Crc = done.Crc.Value();
    done.Lane->EndKeys = done.Cipher.State();
    uint8_t* const buffer = done.Buffer;
    running.erase(running.begin() + static_cast<std::ptrdiff_t>(r));
    startNext(buffer);
  };
  // Each round refills any lane whose buffer is used up, then decrypts the same number of bytes in
  // every running lane.
  while (!running.empty()) {
    for (size_t r = 0; r < running.size();) {
      TRunning& lane = running[r];
      if (lane.Used == lane.Have) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kLaneChunk, lane.Left));
        if (!archive.ReadAt(lane.Next, lane.Buffer, n)) {
          finish(r, false);
          continue;
        }
        lane.Next += n;
        lane.Left -= n;
        lane.Have = n;
        lane.Used = 0;
      }
      ++r;
    }
    if (running.empty()) break;
    // The step is the smallest amount left buffered: with 256 KiB in one lane and 10 KiB in
    // another, every lane advances 10 KiB, and the second lane refills or finishes next round.
    size_t step = kLaneChunk;
    TZATraditionalCipher* ciphers[kWays];
    uint8_t* data[kWays];
    for (size_t r = 0; r < running.size(); ++r) {
      step = std::min(step, running[r].Have - running[r].Used);
      ciphers[r] = &running[r].Cipher;
      data[r] = running[r].Buffer + running[r].Used;
    }
    TZATraditionalCipher::DecryptSideBySide(std::span(ciphers, running.size()), std::span(data, running.size()), step);
    for (size_t r = 0; r < running.size(); ++r) {
      running[r].Crc.Update(data[r], step);
      running[r].Used += step;
    }
    for (size_t r = 0; r < running.size();) {
      // A lane ends only when its buffer is used up and nothing remains to read.
      if (running[r].Used == running[r].Have && running[r].Left == 0) {
        finish(r, true);
        continue;
      }
      ++r;
    }
  }
}

std::vector<TDecryptLane> StretchLanes(const TWrittenStream& written, uint64_t dataStart) {
  std::vector<TDecryptLane> lanes;
  lanes.reserve(written.Stretches.size());
  for (const TCipherStretch& stretch : written.Stretches)
    lanes.push_back(NewLane(dataStart + kEncryptionHeaderSize + stretch.Offset, stretch.Size, stretch.Keys));
  return lanes;
}

std::string JoinCipherStretches(const TWrittenStream& written, std::span<const TDecryptLane> lanes) {
  const std::vector<TCipherStretch>& stretches = written.Stretches;
  if (lanes.size() != stretches.size()) return "stretches missing";
  uint32_t joined = 0;
  for (size_t k = 0; k < stretches.size(); ++k) {
    if (!lanes[k].Read) return "data unreadable";
    // Each lane must end with the keys the next stretch starts from, which shows the stretches
    // form one unbroken encrypted stream.
    if (k + 1 < stretches.size() && lanes[k].EndKeys != stretches[k + 1].Keys) return "encrypted stream broken";
    // Starting from 0 makes the first combine yield the first lane's sum; each later lane's CRC-32
    // is appended over its stretch's length, giving the sum of the whole data.
    joined = static_cast<uint32_t>(crc32_combine(joined, lanes[k].Crc, static_cast<z_off_t>(stretches[k].Size)));
  }
  return joined == written.CompressedCrc ? std::string() : "compressed data differs";
}

}  // namespace arkwell::archive
