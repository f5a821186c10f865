#include "archive/read/entry_fields.h"

#include <sys/stat.h>

#include <ctime>

#include "archive/format/aes_cipher.h"
#include "archive/format/crc32.h"
#include "archive/za_types.h"
#include "bytes/fields.h"

namespace arkwell::archive {

namespace {

// The high byte of "version made by": the system that wrote the entry.
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostMacOsX = 19;

// FILETIME counts 100 ns steps from 1601-01-01.
constexpr int64_t kFileTimeToUnixSeconds = 11644473600LL;

bool MadeOnUnix(const TZipCentralHeader& h) {
  const uint8_t host = static_cast<uint8_t>(h.VersionMadeBy >> 8);
  return host == kHostUnix || host == kHostMacOsX;
}

const TZAExtraField* FindExtra(const TDirItem& item, uint16_t id) {
  for (const TZAExtraField& field : item.ExtraFields)
    if (field.Id == id) return &field;
  return nullptr;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The UTF-8 name of a Unicode path field, when it was made for exactly
// these name bytes (a tool that renamed the entry without updating the
// field leaves a stale one, which the CRC-32 shows).
std::optional<std::string> UnicodePath(const TDirItem& item) {
  const TZAExtraField* field = FindExtra(item, kUnicodePathExtraId);
  if (!field || field->Data.size() < 5 || field->Data[0] != 1) return std::nullopt;
  TZACrc32 crc;
  crc.Update(Bytes(item.RawName), item.RawName.size());
  if (crc.Value() != GetLE32(Bytes(field->Data) + 1)) return std::nullopt;
  return field->Data.substr(5);
}

std::string NameOf(const TDirItem& item) {
  const TZipCentralHeader& h = item.CentralDir;
  if (!item.HasRawName || (h.Flags & kFlagUtf8)) return item.StoredName.empty() ? item.RawName : item.StoredName;
  if (auto unicode = UnicodePath(item)) return *unicode;
  // A Unix tool stores the file system's own bytes.
  if (MadeOnUnix(h)) return item.RawName;
  return item.StoredName;
}

void SetTime(const TDirItem& item, TZipEntry& entry, TDosTimeConverter& times) {
  if (const TZAExtraField* ut = FindExtra(item, kExtendedTimeExtraId)) {
    // Flags, then the modification time when bit 0 is set (seconds since
    // 1970, UTC; read unsigned, so that times after 2038 stay right).
    if (ut->Data.size() >= 5 && (ut->Data[0] & 1)) {
      entry.ModifyTime = static_cast<time_t>(GetLE32(Bytes(ut->Data) + 1));
      entry.ModifyNanos = 0;
      return;
    }
  }
  if (const TZAExtraField* ntfs = FindExtra(item, kNtfsExtraId)) {
    // Four reserved bytes, then tagged attributes; tag 1 holds the
    // modification, access and creation times as FILETIME.
    const std::string& d = ntfs->Data;
    size_t pos = 4;
    while (pos + 4 <= d.size()) {
      const uint16_t tag = GetLE16(Bytes(d) + pos);
      const uint16_t size = GetLE16(Bytes(d) + pos + 2);
      pos += 4;
      if (size > d.size() - pos) break;
      if (tag == 1 && size >= 8) {
        const uint64_t fileTime = GetLE64(Bytes(d) + pos);
        const int64_t seconds = static_cast<int64_t>(fileTime / 10000000) - kFileTimeToUnixSeconds;
        entry.ModifyTime = static_cast<time_t>(seconds);
        entry.ModifyNanos = static_cast<long>(fileTime % 10000000) * 100;
        return;
      }
      pos += size;
    }
  }
  entry.ModifyTime = times.ToUnix(item.CentralDir.DosTime, item.CentralDir.DosDate);
  entry.ModifyNanos = 0;
}

void SetKindAndMode(const TDirItem& item, TZipEntry& entry) {
  const TZipCentralHeader& h = item.CentralDir;
  const bool slash = !entry.Name.empty() && entry.Name.back() == '/';
  entry.Kind = slash || (h.ExternalAttributes & za_attr::Directory) ? TZipEntryKind::Folder : TZipEntryKind::File;
  const mode_t unixMode = static_cast<mode_t>(h.ExternalAttributes >> 16);
  if (!MadeOnUnix(h) || unixMode == 0) return;
  entry.UnixMode = unixMode & 0777;
  switch (unixMode & S_IFMT) {
    case 0:  // some tools record the permission bits alone
      break;
    case S_IFREG:
      if (!slash) entry.Kind = TZipEntryKind::File;
      break;
    case S_IFDIR:
      entry.Kind = TZipEntryKind::Folder;
      break;
    case S_IFLNK:
      entry.Kind = TZipEntryKind::Symlink;
      break;
    default:
      entry.Kind = TZipEntryKind::Special;
      break;
  }
}

// The 0x9901 field of an AES entry: vendor version, "AE", strength, method.
void SetAes(const TDirItem& item, TZipEntry& entry) {
  if (entry.Method != kMethodAes) return;
  const TZAExtraField* field = FindExtra(item, kAesExtraId);
  if (!field || field->Data.size() < kAesExtraDataSize) return;
  const uint8_t* d = Bytes(field->Data);
  const uint16_t version = GetLE16(d);
  if ((version != 1 && version != 2) || d[2] != 'A' || d[3] != 'E' || !IsAesKind(d[4])) return;
  entry.AesVersion = version;
  entry.AesStrength = d[4];
  entry.AesMethod = GetLE16(d + 5);
}

}  // namespace

// The hour of a change to summer time that does not exist is taken as the
// system takes it.
time_t TDosTimeConverter::ToUnix(uint16_t dosTime, uint16_t dosDate) {
  const uint32_t hourKey = static_cast<uint32_t>(dosDate) << 5 | (dosTime >> 11);
  auto known = HourStarts.find(hourKey);
  if (known == HourStarts.end()) {
    struct tm t {};
    t.tm_year = (dosDate >> 9) + 80;
    t.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
    t.tm_mday = dosDate & 0x1F;
    t.tm_hour = dosTime >> 11;
    t.tm_isdst = -1;
    const time_t start = mktime(&t);
    known = HourStarts.emplace(hourKey, start == static_cast<time_t>(-1) ? 0 : start).first;
  }
  if (known->second == 0) return 0;
  return known->second + ((dosTime >> 5) & 0x3F) * 60 + (dosTime & 0x1F) * 2;
}

TZipEntry EntryFromDirItem(const TDirItem& item, TDosTimeConverter& times) {
  const TZipCentralHeader& h = item.CentralDir;
  TZipEntry entry;
  entry.Name = NameOf(item);
  entry.Size = item.UncompressedSize();
  entry.CompressedSize = item.CompressedSize();
  entry.Crc32 = h.Crc32;
  entry.Encrypted = (h.Flags & kFlagEncrypted) != 0;
  entry.LocalOffset = item.LocalOffset();
  entry.Method = h.Method;
  entry.Flags = h.Flags;
  entry.DosTime = h.DosTime;
  entry.DosDate = h.DosDate;
  SetAes(item, entry);
  SetTime(item, entry, times);
  SetKindAndMode(item, entry);
  return entry;
}

}  // namespace arkwell::archive
