#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace arkwell::text {

// UTF-8 and UTF-16 as the programs use them: names and paths are UTF-8 in
// memory, UTF-16 where a format stores 16-bit units.

// Decodes one character at `pos` (advancing it). An invalid byte yields
// 0xDC00 + byte and advances by one, so a raw file name still round-trips
// through AppendUtf8 and still matches wildcards byte for byte.
char32_t NextCodePoint(std::string_view text, std::size_t& pos);
// Appends `cp` as UTF-8; a raw byte stand-in (U+DC80..U+DCFF) goes back as
// the byte it stands for.
void AppendUtf8(std::string& out, char32_t cp);

// True when every byte is below 0x80: the same text in every encoding here.
bool IsAscii(std::string_view text);
// An ASCII letter in lower case; any other byte as it is.
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// Well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool IsWellFormedUtf8(std::string_view bytes);

// Longest prefix of at most `maxBytes` bytes that ends on a character boundary.
std::string CutUtf8(std::string_view utf8, std::size_t maxBytes);

// Case folding for name lookups and wildcard matches: every character to its
// lower-case form (invalid bytes are kept as they are).
std::string LowerUtf8(std::string_view utf8);

// Invalid UTF-8 bytes become U+FFFD, one for each byte.
std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace arkwell::text
