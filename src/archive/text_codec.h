#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace arkwell::archive {

// Text conversions of the writer. Names and paths are UTF-8 in memory; the
// "system 8-bit code page" is CP1251 and the OEM code page CP866.

// Well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool IsWellFormedUtf8(const std::string& bytes);

// nullopt when some character has no form in the code page (or the text is
// not well-formed UTF-8).
std::optional<std::string> Utf8ToCp1251(const std::string& utf8);
std::optional<std::string> Utf8ToCp866(const std::string& utf8);
// Bytes without a meaning in the code page decode to U+FFFD.
std::string Cp1251ToUtf8(const std::string& bytes);
std::string Cp866ToUtf8(const std::string& bytes);

// Case folding for name lookups and wildcard matches: every character to its
// lower-case form (invalid bytes are kept as they are).
std::string LowerUtf8(const std::string& utf8);

// Longest prefix of at most `maxBytes` bytes that ends on a character boundary.
std::string CutUtf8(const std::string& utf8, size_t maxBytes);

// Decodes one character at `pos` (advancing it); an invalid byte yields
// 0xDC00 + byte and advances by one, so matching still works on raw names.
char32_t NextCodePoint(const std::string& text, size_t& pos);
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace arkwell::archive
