// Text forms the image needs: UTF-8 (paths on Linux), UTF-16 (long names, as
// the tree keeps them), the 8-bit code page of ISO names (CP1251) and UCS-2
// big-endian (Joliet).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace arkwell::disc {

// Invalid UTF-8 sequences become U+FFFD, so a file name with stray bytes still
// gets a readable disc name (the source is still opened by its original bytes).
std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// The 8-bit code page of the primary volume's names. Characters the code page
// cannot hold become "?", as the system conversion of short names does.
std::string Utf16ToCodePage(std::u16string_view text);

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
