/*
 * Checks the CP1251 and CP866 tables and their UTF-8 converters against the system converter
 * reached through IconvConvert. Each PageCase pairs an iconv name with its table and encode/decode
 * functions, and the first two tests loop over kPages. One test decodes every byte, both alone and
 * as one 256-byte string. Another encodes every non-surrogate code point and checks that
 * whole-text encoding all-or-nothing refuses. A third checks the lossy UTF-16 to CP1251 path unit
 * by unit.
 */
#include "text/code_pages.h"

#include <gtest/gtest.h>

#include "iconv_peer.h"
#include "text/utf.h"

namespace arkwell::text {
namespace {

using testing::IconvConvert;
using testing::Utf32Le;

struct PageCase {
  const char* iconvName;
  const TCodePage& page;
  std::optional<std::string> (*encode)(std::string_view);
  std::string (*decode)(std::string_view);
};

const PageCase kPages[] = {
    {"CP1251", Cp1251(), Utf8ToCp1251, Cp1251ToUtf8},
    {"CP866", Cp866(), Utf8ToCp866, Cp866ToUtf8},
};

// Reads four bytes as little-endian, starting from the last so earlier bytes shift in below, e.g.
// "\x41\x00\x00\x00" gives 0x41; callers first check the size is exactly 4.
char32_t FromUtf32Le(const std::string& s) {
  char32_t cp = 0;
  for (int i = 3; i >= 0; --i)
    cp = (cp << 8) | static_cast<unsigned char>(s[static_cast<size_t>(i)]);
  return cp;
}

TEST(CodePages, EveryByteDecodesAsTheSystemConverterDecodesIt) {
  for (const PageCase& c : kPages) {
    std::string allBytes;
    std::string expectedUtf8;
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      const auto wide = IconvConvert(byte, c.iconvName, "UTF-32LE");
      // A byte the converter refuses has no character: it reads as U+FFFD.
      const char32_t expected = wide && wide->size() == 4 ? FromUtf32Le(*wide) : 0xFFFD;
      EXPECT_EQ(uint32_t{c.page.ToUnicode(static_cast<uint8_t>(b))}, uint32_t{expected})
          << c.iconvName << " byte " << b;
      allBytes += byte;
      AppendUtf8(expectedUtf8, expected);
    }
    // The whole-string decoder must agree with the per-byte table for all 256 bytes in order.
    EXPECT_EQ(c.decode(allBytes), expectedUtf8) << c.iconvName;
  }
}

TEST(CodePages, EveryCodePointEncodesAsTheSystemConverterEncodesIt) {
  for (const PageCase& c : kPages) {
    std::string mappableUtf8;
    std::string mappableBytes;
    int mapped = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
      // Surrogate code points are skipped, since UTF-32 holding one is not valid text.
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      const auto narrow = IconvConvert(Utf32Le(cp), "UTF-32LE", c.iconvName);
      // -1 means no byte; a refusal or a multi-byte result both count as unmappable. ASSERT stops
      // at the first mismatch rather than reporting over a million.
      const int expected =
          narrow && narrow->size() == 1 ? static_cast<unsigned char>((*narrow)[0]) : -1;
      ASSERT_EQ(c.page.FromUnicode(cp), expected)
          << c.iconvName << " U+" << std::hex << uint32_t{cp};
      if (expected >= 0) {
        ++mapped;
        AppendUtf8(mappableUtf8, cp);
        mappableBytes += static_cast<char>(expected);
      }
    }
    int withCharacter = 0;
    for (int b = 0; b < 256; ++b)
      if (c.page.ToUnicode(static_cast<uint8_t>(b)) != TCodePage::kNoCharacter) ++withCharacter;
    // The count of code points given a byte must equal the count of bytes that have a character.
    EXPECT_EQ(mapped, withCharacter) << c.iconvName << ": every character maps back to one byte";
    EXPECT_EQ(c.encode(mappableUtf8), mappableBytes) << c.iconvName;
    // One character the page cannot hold refuses the whole text; so does
    // text that is not UTF-8.
    EXPECT_EQ(c.encode(mappableUtf8 + "\xE5\x86\x99"), std::nullopt) << c.iconvName;
    EXPECT_EQ(c.encode("abc\xFF"), std::nullopt) << c.iconvName;
  }
}

TEST(CodePages, Utf16UnitsTheCodePageCannotHoldBecomeQuestionMarks) {
  // Unit by unit, as the system converter takes them one at a time: a
  // surrogate half alone is refused, so a character beyond the BMP gives "??".
  std::u16string units;
  std::string expected;
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
    units += static_cast<char16_t>(unit);
    // Low byte first for UTF-16LE, e.g. unit 0x0410 gives bytes 0x10, 0x04.
    const std::string in = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    const auto narrow = IconvConvert(in, "UTF-16LE", "CP1251");
    expected += narrow && narrow->size() == 1 ? (*narrow)[0] : '?';
  }
  EXPECT_EQ(Utf16ToCp1251Lossy(units), expected);
  EXPECT_EQ(Utf16ToCp1251Lossy(u"Отчёт 写真.zip"), "\xCE\xF2\xF7\xB8\xF2 ??.zip");
}

}  // namespace
}  // namespace arkwell::text
