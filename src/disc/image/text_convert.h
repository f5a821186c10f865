// The name rules of the image: case-blind comparisons, the collation of the
// path tables and the UCS-2 big-endian form of Joliet names. The conversions
// between UTF-8, UTF-16 and CP1251 are the text library's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace arkwell::disc {

// Upper-cases ASCII letters only; other bytes are kept.
std::string AsciiUpper(std::string_view text);
// Compares two 8-bit names without regard to ASCII letter case (as upper case).
int CompareAsciiNoCase(std::string_view a, std::string_view b);

// Simple case folding of UTF-16 text for "without regard to case" matches of
// names and folder paths: Latin, Greek and Cyrillic letters fold to upper case.
std::u16string FoldCase(std::u16string_view text);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);

// The locale's collation of two UTF-16 texts (case-sensitive): used to order
// directories within one parent in the path tables.
int CollateUtf16(std::u16string_view a, std::u16string_view b);

// UCS-2 big-endian bytes of UTF-16 text (two bytes per code unit).
std::vector<std::uint8_t> ToUcs2BigEndian(std::u16string_view text);

}  // namespace arkwell::disc
