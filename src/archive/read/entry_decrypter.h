#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/format/aes_cipher.h"
#include "archive/format/traditional_cipher.h"
#include "archive/zip_reader.h"

namespace arkwell::archive {

// Turns an encrypted entry's data back into its compressed or stored bytes:
// the traditional cipher, or AES (AE-1 and AE-2, 128 to 256 bits). The
// password is checked against the header in front of the data before any of
// it is used; an AES entry's authentication code, after the data, is checked
// once the data has gone through.
class TEntryDecrypter {
 public:
  // Whether the entry's encryption is one this reader knows.
  static bool Supported(const TZipEntry& entry);
  // Bytes in front of the data: 12 for the traditional header; salt and
  // password check for AES (18 for AES-256).
  static size_t HeaderSize(const TZipEntry& entry);
  // Bytes after the data: AES's authentication code (10), else none.
  static size_t TrailerSize(const TZipEntry& entry);

  // The byte forms a password typed as UTF-8 may have been encrypted with:
  // CP1251 (this program's writer, when CP1251 holds it), then UTF-8 (the
  // tools of a Unix system, and every AES writer).
  static std::vector<std::string> PasswordForms(const std::string& utf8);

  // Checks `header` (HeaderSize bytes, as read from the archive) with one
  // form of the password; nothing when it does not fit. The traditional
  // check is one byte: a wrong password passes it about once in 256 times
  // (two bytes are accepted where the writer streamed), so a form that fits
  // may still turn out wrong when the data is read. AES's check is two
  // bytes (once in 65536), and the authentication code settles it.
  static std::optional<TEntryDecrypter> Start(const TZipEntry& entry, const std::string& password,
                                              const uint8_t* header);

  // Decrypts the next bytes of the data in place.
  void Decrypt(uint8_t* data, size_t size);
  // Whether `code` (TrailerSize bytes, as read after the data) is the
  // authentication code of everything Decrypt took; true for the
  // traditional cipher, which has none. Call once, after the data.
  bool Authentic(const uint8_t* code);

 private:
  struct TAes {
    TZAAesCtr Ctr;
    std::unique_ptr<TZAHmacSha1> Mac;
    uint64_t Offset = 0;
  };
  explicit TEntryDecrypter(const TZATraditionalCipher& cipher) : Traditional(cipher) {}
  explicit TEntryDecrypter(TAes aes) : Aes(std::move(aes)) {}

  std::optional<TZATraditionalCipher> Traditional;
  std::optional<TAes> Aes;
};

}  // namespace arkwell::archive
