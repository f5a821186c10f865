#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/update/archive_file.h"

namespace arkwell::archive {

// The reading side of the ZIP library: opens an archive this program or
// another common tool wrote and lists its entries. Tests and extraction are
// in zip_restore.h.

enum class TZipEntryKind : uint8_t {
  File,
  Folder,
  Symlink,  // made on Unix from a symbolic link: never restored
  Special,  // a device, a pipe or a socket: never restored
};

// One entry as a reader sees it.
struct TZipEntry {
  // The name as the file system gets it, "/" separators as stored: UTF-8
  // for names flagged so and for names of archives made on DOS or Windows
  // (decoded from CP866); the bytes as they are for names an archive made
  // on Unix stored without the UTF-8 flag (they are that system's own).
  std::string Name;
  TZipEntryKind Kind = TZipEntryKind::File;
  uint64_t Size = 0;
  uint64_t CompressedSize = 0;  // the stored data, encryption header included
  uint32_t Crc32 = 0;
  // From the extended-time or the NTFS extra field, else the DOS time read
  // as local time.
  time_t ModifyTime = 0;
  long ModifyNanos = 0;
  bool Encrypted = false;
  // Permission bits recorded by an archive made on Unix (without set-user,
  // set-group and sticky bits); nothing for other archives.
  std::optional<mode_t> UnixMode;

  // Where and how the data lies.
  uint64_t LocalOffset = 0;
  uint16_t Method = 0;
  uint16_t Flags = 0;
  uint16_t DosTime = 0;
  uint16_t DosDate = 0;
  // An AES entry (method 99 with the 0x9901 field): its strength (1, 2, 3
  // for 128, 192, 256 bits; 0 when the field is missing or unknown), its
  // form (1: AE-1 keeps the CRC-32; 2: AE-2 stores 0 and relies on the
  // authentication code) and the method of the data under the encryption.
  uint8_t AesStrength = 0;
  uint16_t AesVersion = 0;
  uint16_t AesMethod = 0;
};

// An archive that cannot be read at all; the message is Russian and says why.
class TZipReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An open archive with its entries, in archive order. Reading it again is
// not needed for extraction: the descriptor stays open while the object
// lives, and several threads may read through it at once.
class TZipReader {
 public:
  // Reads the end record and the central directory; a damaged central
  // directory is rebuilt from the local headers. Throws TZipReadError.
  explicit TZipReader(const std::string& path);
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;

  const std::string& Path() const { return ArchivePath; }
  const std::vector<TZipEntry>& Entries() const { return EntryList; }
  const std::string& Comment() const { return ArchiveComment; }
  uint64_t FileSize() const { return Size; }
  // True when the central directory was damaged and the entries were found
  // by their local headers.
  bool Rebuilt() const { return WasRebuilt; }
  bool HasEncryptedEntries() const;
  const TZAFile& File() const { return ArchiveFile; }

 private:
  std::string ArchivePath;
  TZAFile ArchiveFile;
  uint64_t Size = 0;
  std::vector<TZipEntry> EntryList;
  std::string ArchiveComment;
  bool WasRebuilt = false;
};

}  // namespace arkwell::archive
