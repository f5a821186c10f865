#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/update/archive_file.h"
#include "archive/directory/dir_item.h"
#include "archive/format/aes_cipher.h"
#include "archive/format/traditional_cipher.h"

namespace arkwell::archive {

// A deflated entry as the writer produced it: where its local header went,
// how many compressed bytes followed (without an encryption header) and
// their CRC-32 before encryption. Above the fast levels those bytes were
// inflated again on the worker that made them and gave back exactly what
// was read.
struct TCipherStretch;
struct TWrittenStream {
  uint64_t LocalOffset = 0;
  uint64_t CompressedSize = 0;
  uint32_t CompressedCrc = 0;
  // A large encrypted entry in stretches, each with the keys the writer
  // began it with, so that several threads can decrypt it when it is read
  // back; empty when it is read back in one go.
  std::vector<TCipherStretch> Stretches;
  // An AES entry: CompressedSize counts only its encrypted data (without
  // salt, password check and code), and the check recomputes the
  // authentication code over those bytes with the entry's key: it must be
  // the one in the file and the one the writer made.
  struct TAes {
    std::array<uint8_t, kAesKeySize> MacKey{};
    std::array<uint8_t, kAesCheckSize> Check{};
    std::array<uint8_t, kAesMacSize> Code{};
  };
  std::optional<TAes> Aes;
};

// Part of an encrypted entry's data: from `Offset` (counted from the end of
// the encryption header), `Size` bytes, encrypted from the state `Keys`.
struct TCipherStretch {
  uint64_t Offset = 0;
  uint64_t Size = 0;
  TZACipherKeys Keys;
};

// Encrypted entries are cut into stretches of about this many bytes.
inline constexpr uint64_t kCipherStretchBytes = 2 << 20;

// Keeps the stretches of an entry as the writer encrypts it.
class TZAStretchRecorder {
 public:
  // Before `size` more bytes are encrypted from `keys`.
  void Note(const TZACipherKeys& keys, size_t size);
  // The stretches, or none when one would do.
  std::vector<TCipherStretch> Take();

 private:
  std::vector<TCipherStretch> Stretches;
  uint64_t Total = 0;
};

// The archive as the check reads it: a span of the file read in one go
// (the entries of a group lie next to each other), the rest from the file.
// Many small entries then cost one read instead of two each. Its buffers
// are kept from one group to the next: memory freshly mapped for every
// group costs a page fault per 4 KiB, more than reading the bytes into it.
class TZAArchiveBytes {
 public:
  explicit TZAArchiveBytes(const TZAFile& file) : File(file) {}
  // Reads [start, start + size) now; false (and nothing kept) when it cannot.
  bool Preload(uint64_t start, size_t size);
  // Exactly `size` bytes at `offset`, or false.
  bool ReadAt(uint64_t offset, void* data, size_t size) const;
  // The bytes at `offset` when the preloaded span holds all `size` of them.
  const uint8_t* View(uint64_t offset, size_t size) const;
  // Room for `size` bytes of data read piece by piece, apart from the
  // preloaded span; valid until the next call.
  uint8_t* Room(size_t size) const;

 private:
  struct TBuffer {
    std::unique_ptr<uint8_t[]> Bytes;
    size_t Capacity = 0;
    uint8_t* Reserve(size_t size);
  };
  const TZAFile& File;
  uint64_t Start = 0;
  size_t Size = 0;
  TBuffer Span;
  mutable TBuffer Pieces;
};

// One encrypted stream to decrypt as the check reads it back: `Size` bytes
// at `At` in the archive, from the cipher state `Keys`; then what came of
// it: whether every byte could be read, the CRC-32 of the plain bytes and
// the keys after the last one.
struct TDecryptLane {
  uint64_t At = 0;
  uint64_t Size = 0;
  TZACipherKeys Keys;
  bool Read = false;
  uint32_t Crc = 0;
  TZACipherKeys EndKeys;
};

// Decrypts the lanes, up to TZATraditionalCipher::kSideBySide side by side.
void DecryptLanes(const TZAArchiveBytes& archive, std::span<TDecryptLane> lanes);

// Reads an entry back from the archive file: its local header, then its
// data (decrypted with the entry's password). Without `written`, the data
// is inflated and its CRC-32 and sizes compared with the entry's directory
// values, as a reader would; with it, the compressed bytes must be the ones
// the writer produced, which were checked against the source when they
// were made (so the file holds the entry's data without inflating it twice).
// An entry with stretches has only its headers checked here, with the
// first stretch's keys and that the stretches cover the data; their bytes
// are decrypted elsewhere and joined by JoinCipherStretches(). Any other
// encrypted entry with `written` is not decrypted here either but added to
// `deferred` as a lane whose CRC-32 must come out as written's, so that
// several are decrypted side by side.
// Returns an empty text when they agree, else what disagrees.
std::string CheckWrittenEntry(const TZAArchiveBytes& archive, const TDirItem& item, const TWrittenStream* written,
                              std::vector<TDecryptLane>& deferred);

// Where an entry's data begins in the archive (after its local header, name
// and extra field), or nothing when the local header cannot be read.
std::optional<uint64_t> EntryDataStart(const TZAFile& file, uint64_t localOffset);

// The lanes of an entry's stretches, whose data begins at `dataStart`.
std::vector<TDecryptLane> StretchLanes(const TWrittenStream& written, uint64_t dataStart);
// Empty when the stretches read back are one encrypted stream of the bytes
// the writer made: each ends with the keys the next began with, and their
// CRC-32s joined give the stream's.
std::string JoinCipherStretches(const TWrittenStream& written, std::span<const TDecryptLane> lanes);

}  // namespace arkwell::archive
