/*
 * Checks the UTF-8 and UTF-16 routines against iconv over every Unicode scalar value, then checks
 * malformed UTF-8, unpaired surrogates, cutting at a byte limit and lower-casing. Well-formed text
 * must match the system converter exactly. Malformed bytes must be refused the way iconv refuses
 * them, shown as U+FFFD in UTF-16, and carried unchanged through the code point walk and back.
 */
#include "text/utf.h"

#include <gtest/gtest.h>

#include "iconv_peer.h"

namespace arkwell::text {
namespace {

using testing::IconvConvert;
using testing::Utf32Le;

// Little-endian byte layout of each unit, the form iconv writes for UTF-16LE, so the two results
// compare as plain strings.
std::string Utf16LeBytes(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

TEST(Utf, EveryScalarValueConvertsAsTheSystemConverterConvertsIt) {
  std::string utf32;
  std::string utf8;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogate code points are not scalar values, so they are left out of every string built
    // here.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    utf32 += Utf32Le(cp);
    AppendUtf8(utf8, cp);
  }
  EXPECT_EQ(IconvConvert(utf32, "UTF-32LE", "UTF-8"), utf8);
  EXPECT_TRUE(IsWellFormedUtf8(utf8));
  const std::u16string utf16 = Utf8ToUtf16(utf8);
  EXPECT_EQ(IconvConvert(utf8, "UTF-8", "UTF-16LE"), Utf16LeBytes(utf16));
  EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
  std::size_t pos = 0;
  std::size_t index = 0;
  bool same = true;
  // The loop stops at the first mismatch, so index then holds the one-based position of the first
  // character that decoded wrongly.
  for (char32_t cp = 0; cp <= 0x10FFFF && same; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    same = NextCodePoint(utf8, pos) == cp;
    ++index;
  }
  EXPECT_TRUE(same) << "decoding stopped agreeing at character " << index;
  // The walk ending exactly at the string's end shows that no bytes were skipped or read twice.
  EXPECT_EQ(pos, utf8.size());
}

// Byte sequences the converter refuses. Both ways of reading them are kept:
// the UTF-16 form (disc names) shows U+FFFD for each refused byte, the
// character walk (archive names, wildcards) keeps each refused byte as a
// stand-in that goes back out unchanged.
struct BrokenCase {
  const char* name;
  std::string bytes;
  std::u16string utf16;
};

// The FF case is split into two literals because a \x escape takes every following hex digit, and
// b is one.
const BrokenCase kBroken[] = {
    {"stray continuation", "a\x80z", u"a\uFFFDz"},
    {"byte never in UTF-8",
     "a\xFF"
     "b",
     u"a\uFFFDb"},
    {"sequence cut at the end", "a\xD0", u"a\uFFFD"},
    {"sequence cut by ASCII", "\xE2\x82z", u"\uFFFD\uFFFDz"},
    {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded high surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded low surrogate", "\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"five-byte lead", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
};

TEST(Utf, BrokenUtf8IsRefusedLikeTheSystemConverterAndKeptByteForByte) {
  for (const BrokenCase& c : kBroken) {
    EXPECT_EQ(IconvConvert(c.bytes, "UTF-8", "UTF-32LE"), std::nullopt) << c.name;
    EXPECT_FALSE(IsWellFormedUtf8(c.bytes)) << c.name;
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.utf16) << c.name;
    std::string back;
    std::size_t pos = 0;
    while (pos < c.bytes.size()) AppendUtf8(back, NextCodePoint(c.bytes, pos));
    EXPECT_EQ(back, c.bytes) << c.name;
    EXPECT_EQ(LowerUtf8(c.bytes), c.bytes) << c.name;
  }
}

TEST(Utf, UnpairedSurrogatesBecomeReplacementCharacters) {
  const struct {
    std::u16string units;
    std::string utf8;
  } cases[] = {
      {std::u16string(1, 0xD800), "\xEF\xBF\xBD"},
      {std::u16string(1, 0xDC00), "\xEF\xBF\xBD"},
      {std::u16string{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::u16string{u'a', 0xD83D, u'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {std::u16string{0xD83D, 0xDCC0}, "\xF0\x9F\x93\x80"},
  };
  // The last case is a valid pair, so it must become one four-byte sequence rather than two
  // replacement characters.
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.units), c.utf8);
}

TEST(Utf, CutsEndOnACharacterBoundary) {
  const std::string text = "ab\xD0\x96\xE5\x86\x99";  // "abЖ写"
  // The text is 7 bytes: a, b, a two-byte letter at bytes 2 and 3, and a three-byte letter at
  // bytes 4 to 6. A limit of 3 keeps only 2 bytes, because the two-byte letter would not fit
  // whole.
  const std::size_t kept[] = {0, 1, 2, 2, 4, 4, 4, 7, 7};
  for (std::size_t max = 0; max < std::size(kept); ++max)
    EXPECT_EQ(CutUtf8(text, max), text.substr(0, kept[max])) << max;
}

TEST(Utf, LowerCaseCoversLatinCyrillicAndGreek) {
  EXPECT_EQ(LowerUtf8("ReadMe.TXT"), "readme.txt");
  // Σ is expected to become σ even at the end of a word, so no final-sigma form is expected.
  EXPECT_EQ(LowerUtf8("ОТЧЁТ Ärger ΣΩ"), "отчёт ärger σω");
}

}  // namespace
}  // namespace arkwell::text
