// The file search of AddFiles: which files and folders a mask selects, and
// how each found item becomes a directory entry.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "archive/format/aes_cipher.h"
#include "archive/format/crc32.h"
#include "archive/format/dos_time.h"
#include "archive/format/traditional_cipher.h"
#include "archive/search/folder_listing.h"
#include "archive/format/name_encoding.h"
#include "archive/search/path_names.h"
#include "text/utf.h"
#include "archive/search/wildcard.h"
#include "archive/format/aes_cipher.h"
#include "archive/zip_archiver.h"

namespace arkwell::archive {

using text::CutUtf8;
using text::IsWellFormedUtf8;

namespace {

constexpr uint32_t kLeftOutUnlessAsked = za_attr::Hidden | za_attr::System | za_attr::VolumeLabel;

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

uint32_t CrcOfText(const std::string& text) {
  TZACrc32 crc;
  crc.Update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return crc.Value();
}

// A name that must go out as UTF-8 holds at most 254 bytes. A longer one is
// cut here, not when it is written, and made unique and stable by the CRC-32
// of the whole name: two long names never merge, a folder keeps its "/", and
// the next run forms the same name again.
std::string NameWithinLimit(const std::string& name, bool oem) {
  if (name.size() <= kMaxUtf8NameBytes || !EncodeStoredName(name, oem).Utf8) return name;
  const bool folder = name.back() == '/';
  const std::string whole = folder ? name.substr(0, name.size() - 1) : name;
  char mark[10];
  std::snprintf(mark, sizeof mark, "~%08X", CrcOfText(whole));
  const size_t room = kMaxUtf8NameBytes - 9 - (folder ? 1 : 0);
  return CutUtf8(whole, room) + mark + (folder ? "/" : "");
}

}  // namespace

void TZABaseArchiver::SearchMask(TSearch& search, const std::string& mask, const std::string& folder,
                                 bool recurse) {
  if (mask.empty()) return;
  std::string base = folder;
  if (base.empty() || base.back() != '/') base += '/';
  std::string resolved;
  if (mask.front() == '/')
    resolved = mask;
  else if (mask.starts_with("./"))
    resolved = base + mask.substr(2);
  else if (mask.find("../") != std::string::npos)
    resolved = mask;
  else
    resolved = base + mask;
  // A relative result (a mask that climbs with "../") is taken from the working base.
  const std::string full = resolved.front() == '/' ? resolved : WorkingBase + "/" + resolved;
  const uint32_t attr = search.Attr;

  if (resolved != mask || HasWildcard(mask)) {
    const std::string listFolder = FolderPart(full);
    const std::string pattern = LastComponent(full);
    if (!search.Started) {
      search.Started = true;
      struct stat st {};
      if (::stat(listFolder.c_str(), &st) == 0)
        search.Entered.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
    }
    int listError = 0;
    const std::vector<TListed> items = search.Listings->Take(listFolder, listError);
    // A folder that is missing names nothing; one that exists but may not be
    // listed leaves its files out, and the caller is told so.
    if (listError != 0 && listError != ENOENT && listError != ENOTDIR)
      ReportSkipped(listFolder, TZASkipReason::Unreadable, false,
                    EZAException(33, {listFolder}, Name()).what());
    for (const TListed& item : items) {
      if (item.IsFolder) continue;
      if ((item.Attr & kLeftOutUnlessAsked) & ~attr) continue;
      const bool shares = (item.Attr & (attr & ~za_attr::Directory)) != 0;
      const bool plain = item.Attr == 0 && (attr & 0x27) == 0x27;
      if (!(shares || plain) || !WildcardMatch(item.Name, pattern)) continue;
      AddFoundItem(search, listFolder, item);
    }
    if ((attr & za_attr::Directory) || recurse) {
      // What each subfolder is to the loop below, decided once; those it may
      // enter are listed ahead on the workers meanwhile, each as it will be
      // listed there.
      enum : uint8_t { kSkipped, kEntered, kMatched };
      std::vector<uint8_t> kind(items.size(), kSkipped);
      std::vector<std::string> ahead;
      const bool climbs = mask.find('/') != std::string::npos;
      for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].IsFolder) continue;
        const std::string sub = listFolder + items[i].Name;
        if (AnyMaskSelects(search.Exclusions, sub + "/", true, WorkingBase)) continue;
        const bool matches = (attr & za_attr::Directory) && (WildcardMatch(sub, full) || WildcardMatch(sub + ".", full));
        kind[i] = matches ? kMatched : kEntered;
        if (search.Listings->ListsAhead() && (matches || (recurse && (!climbs || HasWildcard(mask)))))
          ahead.push_back(sub + "/");
      }
      search.Listings->Offer(ahead);
      for (size_t i = 0; i < items.size(); ++i) {
        const TListed& item = items[i];
        if (kind[i] == kSkipped) continue;
        const std::string sub = listFolder + item.Name;
        if (!search.Entered.insert({item.Device, item.Inode}).second) continue;
        if (kind[i] == kMatched) {
          if (AddFoundItem(search, listFolder, item))
            SearchMask(search, LastComponent(mask), sub, true);
          continue;
        }
        if (!recurse) continue;
        if (climbs) {
          if (HasWildcard(mask)) SearchMask(search, LastComponent(full), sub, true);
        } else {
          SearchMask(search, mask, sub, true);
        }
      }
      search.Listings->Forget(ahead);
    }
    return;
  }

  std::string path = full;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  TListed item;
  if (!Inspect(AT_FDCWD, path.c_str(), LastComponent(path), item)) return;
  if (((item.Attr & (kLeftOutUnlessAsked | za_attr::Directory)) & ~attr) != 0) return;
  AddFoundItem(search, FolderPart(path), item);
}

bool TZABaseArchiver::AddFoundItem(TSearch& search, const std::string& folder, const TListed& item) {
  std::string full = folder;
  if (full.empty() || full.back() != '/') full += '/';
  full += item.Name;
  if (item.IsFolder) full += '/';
  // The archive itself, by whatever path the search meets it; a file whose
  // name merely looks like the archive's is backed up.
  if (!item.IsFolder && item.Inode != 0 && item.Device == Dir.Device && item.Inode == Dir.Inode) return false;
  if (AnyMaskSelects(search.Exclusions, full, item.IsFolder, WorkingBase)) return false;
  bool confirm = true;
  DoConfirmProcessFile(full, TZAProcessOperation::poAdd, confirm);
  if (!confirm) return false;

  size_t index = 0;
  TDirItem entry;
  // An unchanged folder is searched all the same: its files may have changed.
  bool unchanged = false;
  if (!TakeIntoDirectory(full, item, index, entry, unchanged)) return unchanged;
  for (const auto& mask : NoCompressionMasks) {
    if (MaskSelects(mask, full, item.IsFolder, WorkingBase)) {
      entry.CompressionMode = 0;
      entry.CentralDir.Method = kMethodStored;
      entry.RequestedMethod = kMethodStored;
      break;
    }
  }
  if (item.Size >= kMarker32 || Zip64Mode() == TZip64Mode::zmAlways) {
    entry.Zip64 = true;
    entry.UncompressedSize64 = item.Size;
  } else {
    entry.CentralDir.UncompressedSize = static_cast<uint32_t>(item.Size);
  }
  Dir.Current.Set(index, entry);
  // The first small files found are compressed while the search goes on,
  // at the level the entry ended with (a no-compression mask stores it).
  // Only regular files: opening a device may act on the device.
  if (EarlyAhead && !search.AheadFull && item.Regular)
    search.AheadFull = !OfferAhead(*EarlyAhead, entry.SourcePath, entry.CompressionMode, item.Size);
  return true;
}

bool TZABaseArchiver::TakeIntoDirectory(const std::string& fullPath, const TListed& item, size_t& index,
                                        TDirItem& entry, bool& unchanged) {
  unchanged = false;
  std::string name = FormStoredName(fullPath, WorkingBase, Options.StorePath, WorkingBase);
  if (item.IsFolder && !name.empty() && name.back() != '/') name += '/';
  if (name.empty()) return false;  // the root or the base itself names nothing
  uint32_t attr = item.Attr;
  std::string comment;
  DoStoreFile(name, attr, comment, fullPath);
  if (name.empty()) return false;
  // The entry is looked up and kept under the name it will read back as, so
  // that the next run finds it again.
  std::string fixedBytes;
  if (!IsWellFormedUtf8(name)) {
    // Bytes that are no UTF-8 go out as they are, with bit 11 clear.
    fixedBytes = name;
    name = DecodeStoredName(fixedBytes, 0, Options.OEMFileNames, true);
  } else {
    name = NameWithinLimit(name, Options.OEMFileNames);
  }

  const TDosDateTime when = (item.IsFolder || !item.TimeKnown) ? CurrentDosDateTime() : DosDateTimeOrNow(item.ModifyTime);
  const TZADirArray& dir = Dir.Current;
  long found = dir.Find(name);
  if (found >= 0) {
    const size_t at = static_cast<size_t>(found);
    // Two different files of this search whose names differ only in letter
    // case (possible on this file system) are both kept.
    if (dir.ToProcess(at) && dir.StoredName(at) != name && dir.Get(at).SourcePath != fullPath) found = -1;
  }

  if (found >= 0) Dir.Current.SetMet(static_cast<size_t>(found), true);
  if (found >= 0 && IncrementalValue && EntryIsUnchanged(static_cast<size_t>(found), name, item)) {
    ++Unchanged;
    unchanged = true;
    return false;
  }

  TZAProcessOperation op = TZAProcessOperation::poAdd;
  if (found >= 0) {
    const size_t at = static_cast<size_t>(found);
    const TZipCentralHeader& present = dir.Header(at);
    const uint32_t presentWhen = static_cast<uint32_t>(present.DosDate) << 16 | present.DosTime;
    bool replace = false;
    switch (Options.OverwriteMode) {
      case TZAOverwriteMode::omPrompt: {
        std::string dest(dir.StoredName(at));
        DoConfirmOverwrite(fullPath, dest, replace);
        break;
      }
      case TZAOverwriteMode::omAlways:
        replace = true;
        break;
      case TZAOverwriteMode::omNever:
        break;
      case TZAOverwriteMode::omIfNewer:
        replace = presentWhen < when.Packed();
        break;
      case TZAOverwriteMode::omIfOlder:
        replace = when.Packed() < presentWhen;
        break;
    }
    if (!replace) return false;
    index = at;
    // A name met twice in one search stays a new entry.
    op = (dir.ToProcess(at) && dir.Operation(at) == TZAProcessOperation::poAdd) ? TZAProcessOperation::poAdd
                                                                                : TZAProcessOperation::poUpdate;
    name = dir.StoredName(at);
  } else {
    TDirItem fresh;
    fresh.StoredName = name;
    index = Dir.Current.Add(fresh);
  }

  entry = TDirItem{};
  entry.StoredName = name;
  TZipCentralHeader& h = entry.CentralDir;
  const uint16_t version = Options.OEMFileNames ? kVersionOem : kVersionAnsi;
  h.VersionMadeBy = version;
  h.VersionNeeded = version;
  h.Flags = PasswordText.empty() ? 0 : kFlagEncrypted;
  h.Method = MethodForMode();
  h.DosTime = when.Time;
  h.DosDate = when.Date;
  h.Crc32 = kMarker32;
  h.ExternalAttributes = attr;
  if (item.IsFolder) {
    h.Method = kMethodStored;
    h.Crc32 = 0;
    h.Flags = kFlagFolder;
  }
  entry.Comment = comment;
  h.CommentLength = static_cast<uint16_t>(std::min<size_t>(comment.size(), 0xFFFF));
  entry.ToProcess = true;
  // AES takes the password as UTF-8, as the other writers of the format
  // do; the traditional cipher its code-page bytes.
  entry.EncryptionKind = PasswordText.empty() || item.IsFolder ? 0 : AesKindOf(Encryption);
  entry.Password = IsAesKind(entry.EncryptionKind) ? PasswordText : PasswordBytes();
  entry.SourcePath = fullPath;
  if (item.IsFolder && entry.SourcePath.size() > 1) entry.SourcePath.pop_back();
  entry.CompressionMode = item.IsFolder ? 0 : CompressionMode();
  entry.RequestedMethod = h.Method;
  entry.Operation = op;
  entry.FixedNameBytes = fixedBytes;
  return true;
}

bool TZABaseArchiver::EntryIsUnchanged(size_t at, const std::string& name, const TListed& item) {
  const TZADirArray& dir = Dir.Current;
  // A name met again in this search, or one that differs in letter case
  // (the file was renamed), is written as today.
  if (dir.ToProcess(at) || !item.TimeKnown || dir.StoredName(at) != name) return false;
  if (dir.IsFolder(at) != item.IsFolder) return false;
  const std::optional<int64_t> time = dir.ModifyTime(at);
  if (!time || *time != item.ModifyTime) return false;
  if (dir.UncompressedSize(at) != (item.IsFolder ? 0 : item.Size)) return false;
  // The archive's encryption must be the one the password asks for now:
  // a password set, removed or changed since is applied to every file.
  const bool encrypted = (dir.Header(at).Flags & kFlagEncrypted) != 0;
  if (encrypted != (!PasswordText.empty() && !item.IsFolder)) return false;
  if (!encrypted) return true;
  // So must the cipher: a task moved from the traditional one to AES (or
  // back) has every file encrypted again.
  if (AesKindOfEntry(at) != AesKindOf(Encryption)) return false;
  return PasswordFitsEntry(at);
}

uint8_t TZABaseArchiver::AesKindOfEntry(size_t at) const {
  const TZADirArray& dir = Dir.Current;
  if (dir.Header(at).Method != kMethodAes) return 0;
  const TDirItem item = dir.Get(at);
  for (const TZAExtraField& field : item.ExtraFields)
    if (field.Id == kAesExtraId && field.Data.size() >= kAesExtraDataSize) return static_cast<uint8_t>(field.Data[4]);
  return 0;
}

bool TZABaseArchiver::PasswordFitsEntry(size_t at) {
  // One byte of an entry's header checks a password, which lets a wrong one
  // through once in 256 times: the first entry that needs it is asked
  // together with two more, and their answer holds for the archive.
  if (PasswordState == TPasswordState::Unknown) {
    PasswordState = PasswordOpensEntry(at) ? TPasswordState::Fits : TPasswordState::Refused;
    int more = 0;
    const TZADirArray& dir = Dir.Current;
    for (size_t i = 0; i < dir.Count() && more < 2 && PasswordState == TPasswordState::Fits; ++i) {
      if (i == at || dir.IsFolder(i) || (dir.Header(i).Flags & kFlagEncrypted) == 0 || dir.ToProcess(i)) continue;
      ++more;
      if (!PasswordOpensEntry(i)) PasswordState = TPasswordState::Refused;
    }
  }
  return PasswordState == TPasswordState::Fits;
}

bool TZABaseArchiver::PasswordOpensEntry(size_t at) const {
  const TZADirArray& dir = Dir.Current;
  const TZipCentralHeader& h = dir.Header(at);
  uint8_t fixed[kLocalHeaderSize];
  if (!Dir.File.ReadAt(dir.LocalOffset(at), fixed, sizeof fixed)) return false;
  const TZipLocalHeader local = TZipLocalHeader::Decode(fixed);
  if (local.Signature != kLocalHeaderSignature) return false;
  const uint64_t dataAt = dir.LocalOffset(at) + kLocalHeaderSize + local.NameLength + local.ExtraLength;
  const uint8_t aesKind = AesKindOfEntry(at);
  if (IsAesKind(aesKind)) {
    // The salt and the two check bytes the password's keys must repeat.
    const size_t saltSize = AesKeySizeOf(aesKind) / 2;
    if (dir.CompressedSize(at) < saltSize + kAesCheckSize + kAesMacSize) return false;
    uint8_t head[kAesSaltSize + kAesCheckSize];
    if (!Dir.File.ReadAt(dataAt, head, saltSize + kAesCheckSize)) return false;
    const TZAAesKeys keys = DeriveAesKeys(PasswordText, head, saltSize, AesKeySizeOf(aesKind));
    return std::equal(keys.Check.begin(), keys.Check.end(), head + saltSize);
  }
  if (h.Method != kMethodStored && h.Method != kMethodDeflated) return false;
  if (dir.CompressedSize(at) < kEncryptionHeaderSize) return false;
  uint8_t header[kEncryptionHeaderSize];
  if (!Dir.File.ReadAt(dataAt, header, sizeof header)) return false;
  TZATraditionalCipher cipher(PasswordBytes());
  cipher.Decrypt(header, sizeof header);
  // Written with a data descriptor, the check byte is the time's high byte.
  const uint8_t check = (local.Flags & 0x08) != 0 ? static_cast<uint8_t>(h.DosTime >> 8)
                                                   : static_cast<uint8_t>(h.Crc32 >> 24);
  return header[kEncryptionHeaderSize - 1] == check;
}

}  // namespace arkwell::archive
