/*
 * Decrypts an entry's data with either the traditional cipher or AES. Start tries one password
 * form against the header bytes in front of the data. When the check fits, it hands back a
 * decrypter holding the cipher state. Decrypt then runs over the data in order, piece by piece.
 * For AES, Authentic compares the code built up from those pieces with the trailer once the last
 * piece is through.
 */
#include "archive/read/entry_decrypter.h"

#include <algorithm>
#include <array>

#include "archive/format/zip_records.h"
#include "text/code_pages.h"

namespace arkwell::archive {

namespace {

// General purpose bit 6: the strong encryption of another vendor.
constexpr uint16_t kFlagStrongEncryption = 0x0040;

bool IsAes(const TZipEntry& entry) { return entry.Method == kMethodAes; }

}  // namespace

bool TEntryDecrypter::Supported(const TZipEntry& entry) {
  if (entry.Flags & kFlagStrongEncryption) return false;
  return !IsAes(entry) || IsAesKind(entry.AesStrength);
}

// The AES salt is half the key: a 32-byte AES-256 key gives a 16-byte salt, and the 2-byte check
// brings the header to 18.
size_t TEntryDecrypter::HeaderSize(const TZipEntry& entry) {
  return IsAes(entry) ? AesKeySizeOf(entry.AesStrength) / 2 + kAesCheckSize : kEncryptionHeaderSize;
}

size_t TEntryDecrypter::TrailerSize(const TZipEntry& entry) { return IsAes(entry) ? kAesMacSize : 0; }

std::vector<std::string> TEntryDecrypter::PasswordForms(const std::string& utf8) {
  std::vector<std::string> forms;
  if (auto ansi = text::Utf8ToCp1251(utf8)) forms.push_back(*ansi);
  // An ASCII password converts to the same bytes, so it yields one form; a password that CP1251
  // cannot hold yields the UTF-8 form alone.
  if (forms.empty() || forms.front() != utf8) forms.push_back(utf8);
  return forms;
}

std::optional<TEntryDecrypter> TEntryDecrypter::Start(const TZipEntry& entry, const std::string& password,
                                                      const uint8_t* header) {
  if (IsAes(entry)) {
    if (!IsAesKind(entry.AesStrength)) return std::nullopt;
    const size_t keySize = AesKeySizeOf(entry.AesStrength);
    const size_t saltSize = keySize / 2;
    const TZAAesKeys keys = DeriveAesKeys(password, header, saltSize, keySize);
    // The two check bytes sit right after the salt in the header.
    if (!std::equal(keys.Check.begin(), keys.Check.end(), header + saltSize)) return std::nullopt;
    return TEntryDecrypter(TAes{TZAAesCtr(keys.Cipher.data(), keySize),
                                std::make_unique<TZAHmacSha1>(keys.Mac.data(), keySize), 0});
  }
  TZATraditionalCipher cipher(password);
  std::array<uint8_t, kEncryptionHeaderSize> plain;
  // The header is read-only, so a copy is decrypted. The cipher keeps the state it reached over
  // these 12 bytes, which leaves it ready for the first data byte.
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

void TEntryDecrypter::Decrypt(uint8_t* data, size_t size) {
  if (Traditional) {
    Traditional->Decrypt(data, size);
    return;
  }
  // The code covers the encrypted bytes.
  Aes->Mac->Update(data, size);
  // The code must take the bytes before Apply, because Apply overwrites the ciphertext in place.
  Aes->Ctr.Apply(data, size, Aes->Offset);
  // Offset carries the keystream position across calls, so pieces of any size join up.
  Aes->Offset += size;
}

bool TEntryDecrypter::Authentic(const uint8_t* code) {
  if (!Aes) return true;
  const std::array<uint8_t, kAesMacSize> computed = Aes->Mac->Final();
  return std::equal(computed.begin(), computed.end(), code);
}

}  // namespace arkwell::archive
