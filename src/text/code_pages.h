#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace arkwell::text {

// A single-byte code page whose lower half is ASCII. The "system 8-bit code
// page" here is CP1251 and the OEM code page CP866. Lookups are table walks:
// the stored files are converted every second and every archive name once.
class TCodePage {
 public:
  // `upper` gives the characters of the bytes 0x80..0xFF; U+FFFD marks a byte
  // without a character.
  constexpr explicit TCodePage(const std::array<char16_t, 128>& upper) : Upper(upper) {
    for (std::size_t i = 0; i < Upper.size(); ++i) {
      if (Upper[i] == kNoCharacter) continue;
      Reverse[ReverseSize++] = {Upper[i], static_cast<std::uint8_t>(0x80 + i)};
    }
    // Insertion sort: constexpr and only 128 entries.
    for (std::size_t i = 1; i < ReverseSize; ++i) {
      for (std::size_t j = i; j > 0 && Reverse[j].Character < Reverse[j - 1].Character; --j) {
        const TEntry held = Reverse[j];
        Reverse[j] = Reverse[j - 1];
        Reverse[j - 1] = held;
      }
    }
  }

  static constexpr char16_t kNoCharacter = 0xFFFD;

  // The character of `byte`; U+FFFD when the byte has none.
  char16_t ToUnicode(std::uint8_t byte) const {
    return byte < 0x80 ? static_cast<char16_t>(byte) : Upper[byte - 0x80];
  }

  // The byte of `c`, or -1 when the code page cannot hold it.
  int FromUnicode(char32_t c) const {
    if (c < 0x80) return static_cast<int>(c);
    const auto end = Reverse.begin() + static_cast<std::ptrdiff_t>(ReverseSize);
    const auto found =
        std::lower_bound(Reverse.begin(), end, c,
                         [](const TEntry& entry, char32_t key) { return entry.Character < key; });
    if (found == end || found->Character != c) return -1;
    return found->Byte;
  }

 private:
  struct TEntry {
    char16_t Character = 0;
    std::uint8_t Byte = 0;
  };
  std::array<char16_t, 128> Upper;
  std::array<TEntry, 128> Reverse{};
  std::size_t ReverseSize = 0;
};

const TCodePage& Cp1251();
const TCodePage& Cp866();

// nullopt when some character has no form in the code page, or the text is
// not well-formed UTF-8.
std::optional<std::string> Utf8ToCp1251(std::string_view utf8);
std::optional<std::string> Utf8ToCp866(std::string_view utf8);
// Bytes without a character in the code page decode to U+FFFD.
std::string Cp1251ToUtf8(std::string_view bytes);
std::string Cp866ToUtf8(std::string_view bytes);

// CP1251 of UTF-16 text, code unit by code unit; a unit the code page cannot
// hold (a surrogate half included) becomes "?", as the system conversion of
// short names does.
std::string Utf16ToCp1251Lossy(std::u16string_view text);

}  // namespace arkwell::text
