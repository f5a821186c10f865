#include "archive/read/entry_decrypter.h"

#include <array>

#include "archive/format/zip_records.h"
#include "text/code_pages.h"

namespace arkwell::archive {

namespace {

// Entries encrypted with a method this reader does not know carry this
// method number (their real one is in an extra field).
constexpr uint16_t kMethodAes = 99;
// General purpose bit 6: strong encryption.
constexpr uint16_t kFlagStrongEncryption = 0x0040;

}  // namespace

bool TEntryDecrypter::Supported(const TZipEntry& entry) {
  return entry.Method != kMethodAes && !(entry.Flags & kFlagStrongEncryption);
}

size_t TEntryDecrypter::HeaderSize(const TZipEntry&) { return kEncryptionHeaderSize; }

std::vector<std::string> TEntryDecrypter::PasswordForms(const std::string& utf8) {
  std::vector<std::string> forms;
  if (auto ansi = text::Utf8ToCp1251(utf8)) forms.push_back(*ansi);
  if (forms.empty() || forms.front() != utf8) forms.push_back(utf8);
  return forms;
}

std::optional<TEntryDecrypter> TEntryDecrypter::Start(const TZipEntry& entry, const std::string& password,
                                                      const uint8_t* header) {
  TZATraditionalCipher cipher(password);
  std::array<uint8_t, kEncryptionHeaderSize> plain;
  std::copy(header, header + plain.size(), plain.begin());
  cipher.Decrypt(plain.data(), plain.size());
  // The last header byte repeats the CRC-32's high byte; a writer that did
  // not know the CRC-32 before the data (one that streams, bit 3) puts the
  // high byte of the DOS time there instead.
  const uint8_t check = plain[kEncryptionHeaderSize - 1];
  if (check == static_cast<uint8_t>(entry.Crc32 >> 24) ||
      ((entry.Flags & kFlagDataDescriptor) && check == static_cast<uint8_t>(entry.DosTime >> 8)))
    return TEntryDecrypter(cipher);
  return std::nullopt;
}

}  // namespace arkwell::archive
