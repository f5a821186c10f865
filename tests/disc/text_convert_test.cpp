/*
 * Checks the name helpers used for disc images: case-insensitive equality of UTF-16 names across
 * Latin, accented and Cyrillic letters, ASCII-only upper-casing and comparison that pass other
 * bytes through, and FitNames, which cuts names to a length limit while keeping the extension and
 * keeping results distinct under case folding.
 */
#include "disc/image/text_convert.h"

#include <gtest/gtest.h>

#include "disc/image/name_fitting.h"

namespace arkwell::disc {
namespace {

TEST(TextConvert, CaseFoldingCoversLatinAndCyrillic) {
  EXPECT_TRUE(EqualNoCase(u"Archive.ZIP", u"archive.zip"));
  EXPECT_TRUE(EqualNoCase(u"ОТЧЁТ", u"отчёт"));
  EXPECT_TRUE(EqualNoCase(u"Ünïcode", u"üNÏCODE"));
  EXPECT_FALSE(EqualNoCase(u"report1", u"report2"));
  EXPECT_FALSE(EqualNoCase(u"a", u"aa"));
}

TEST(TextConvert, AsciiCaseRulesLeaveOtherBytesAlone) {
  // Byte 0xE0 lies above ASCII, so upper-casing leaves it as it is.
  EXPECT_EQ(AsciiUpper("ab.txt\xE0"), "AB.TXT\xE0");
  EXPECT_EQ(CompareAsciiNoCase("readme.", "README."), 0);
  EXPECT_LT(CompareAsciiNoCase("A", "b"), 0);
  // A name that is a prefix of another sorts first.
  EXPECT_LT(CompareAsciiNoCase("AB", "ABC"), 0);
}

TEST(NameFitting, NamesThatFitAreKeptAndLongOnesKeepTheirExtensionAndStayUnique) {
  const std::u16string stem(120, u'x');
  const std::vector<std::u16string> names = {u"short.txt", stem + u"1.zip", stem + u"2.zip"};
  const std::vector<std::u16string> fitted = FitNames(names, kJolietMaxNameLength);
  ASSERT_EQ(fitted.size(), 3u);
  EXPECT_EQ(fitted[0], u"short.txt");
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(fitted[i].size(), kJolietMaxNameLength);
    EXPECT_EQ(fitted[i].substr(fitted[i].size() - 4), u".zip");
  }
  EXPECT_NE(FoldCase(fitted[1]), FoldCase(fitted[2]));
}

TEST(NameFitting, AShortenedNameNeverTakesTheNameOfAnother) {
  // The 'b' lies past the cut, so cutting leaves only 'a's before .dat and collides with the
  // second name.
  const std::u16string long_name = std::u16string(110, u'a') + u"b.dat";
  const std::size_t stem = kJolietMaxNameLength - 4;
  const std::u16string taken = std::u16string(stem, u'a') + u".dat";
  const std::vector<std::u16string> fitted = FitNames({long_name, taken}, kJolietMaxNameLength);
  EXPECT_EQ(fitted[1], taken);
  // Cutting gives the other file's name exactly; the counter tells them apart.
  EXPECT_EQ(fitted[0], std::u16string(stem - 2, u'a') + u"~1.dat");
  EXPECT_LE(fitted[0].size(), kJolietMaxNameLength);
}

}  // namespace
}  // namespace arkwell::disc
