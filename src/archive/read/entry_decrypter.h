#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/format/traditional_cipher.h"
#include "archive/zip_reader.h"

namespace arkwell::archive {

// Turns an encrypted entry's data back into its compressed or stored bytes.
// The password is checked against the header in front of the data before
// any of it is used.
class TEntryDecrypter {
 public:
  // Whether the entry's encryption is one this reader knows.
  static bool Supported(const TZipEntry& entry);
  // Bytes in front of the data (the traditional header: 12).
  static size_t HeaderSize(const TZipEntry& entry);

  // The byte forms a password typed as UTF-8 may have been encrypted with:
  // CP1251 (this program's writer, when CP1251 holds it), then UTF-8 (the
  // tools of a Unix system).
  static std::vector<std::string> PasswordForms(const std::string& utf8);

  // Checks `header` (HeaderSize bytes, as read from the archive) with one
  // form of the password; nothing when it does not fit. The check is one
  // byte: a wrong password passes it about once in 128 times (two bytes are
  // accepted where the writer streamed), so a form that fits may still turn
  // out wrong when the data is read.
  static std::optional<TEntryDecrypter> Start(const TZipEntry& entry, const std::string& password,
                                              const uint8_t* header);

  // Decrypts the next bytes of the data in place.
  void Decrypt(uint8_t* data, size_t size) { Cipher.Decrypt(data, size); }

 private:
  explicit TEntryDecrypter(const TZATraditionalCipher& cipher) : Cipher(cipher) {}
  TZATraditionalCipher Cipher;
};

}  // namespace arkwell::archive
