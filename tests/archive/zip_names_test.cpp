// Name encoding, case folding, wildcard matching, masks and stored names.

#include "archive/format/name_encoding.h"
#include "archive/search/path_names.h"
#include "archive/search/wildcard.h"
#include "archive/za_exception.h"
#include "archive/format/zip_records.h"
#include "text/utf.h"
#include "zip_test_support.h"

using arkwell::archive::DecodeStoredName;
using arkwell::archive::EncodeStoredName;
using arkwell::archive::EZAException;
using arkwell::archive::FormStoredName;
using arkwell::archive::kFlagUtf8;
using arkwell::archive::MaskSelects;
using arkwell::archive::NormalizeAbsolute;
using arkwell::archive::TEncodedName;
using arkwell::archive::TZAStorePathMode;
using arkwell::archive::WildcardMatch;
using arkwell::text::IsWellFormedUtf8;
using arkwell::text::LowerUtf8;

namespace {

// One row of the encoding table: the name as given in UTF-8, the exact bytes expected in the
// stored name, and whether the encoder should report the UTF-8 flag for it.
struct EncodeCase {
  const char* Name;
  const char* Bytes;  // expected bytes
  bool Utf8;
};

// With the second argument true, a name whose characters all exist in the OEM page is stored in it
// without the flag; any other name stays UTF-8 and is flagged, even when an ANSI page could hold
// it.
TEST(ZipNameEncoding, NamesGoOutAsOemOrUtf8) {
  const EncodeCase cases[] = {
      {"Data/a.txt", "Data/a.txt", false},
      {"Отчёт.txt", "\x8e\xe2\xe7\xf1\xe2.txt", false},  // CP866
      {"写真.txt", "写真.txt", true},
      {"café.txt", "café.txt", true},   // é: CP1251 has no such letter
      {"100‰.txt", "100‰.txt", true},  // in CP1251 but not in CP866: kept, not turned into "?"
  };
  for (const auto& c : cases) {
    const TEncodedName e = EncodeStoredName(c.Name, true);
    EXPECT_EQ(e.Bytes, c.Bytes) << c.Name;
    EXPECT_EQ(e.Utf8, c.Utf8) << c.Name;
    // Decoding is handed kFlagUtf8 only when the encoder chose UTF-8, as a reader would see it, so
    // every row must survive the round trip unchanged.
    EXPECT_EQ(DecodeStoredName(e.Bytes, e.Utf8 ? kFlagUtf8 : 0, true, true), c.Name) << c.Name;
  }
  const TEncodedName ansi = EncodeStoredName("Отчёт.txt", false);
  EXPECT_EQ(ansi.Bytes, "\xce\xf2\xf7\xb8\xf2.txt");  // CP1251 when OEM names are off
}

// The name is 1 + 200 × 2 = 401 bytes. Cutting at 254 would leave the first half of the 127th α,
// because "x" plus 126 letters is 253 bytes. The encoder must step back to 253 rather than keep a
// broken sequence.
TEST(ZipNameEncoding, LongUtf8NamesAreCutOnACharacterBoundary) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += "α";  // 2 bytes each, not in CP1251
  name = "x" + name;                         // odd offset: 254 falls inside a character
  const TEncodedName e = EncodeStoredName(name, true);
  EXPECT_TRUE(e.Utf8);
  EXPECT_EQ(e.Bytes.size(), 253u);
  EXPECT_TRUE(IsWellFormedUtf8(e.Bytes));
  // The kept bytes must be an exact prefix of the source, so shortening removes only the tail and
  // never rewrites a character.
  EXPECT_EQ(name.compare(0, e.Bytes.size(), e.Bytes), 0);
}

// With no UTF-8 flag, the decoder chooses by content. Well-formed UTF-8 containing high bytes is
// read as UTF-8, and anything else falls back to the code page selected by the third argument.
TEST(ZipNameEncoding, ForeignNamesDecodeByTheirBytes) {
  // UTF-8 bytes without bit 11: well-formed with high bytes, read as UTF-8.
  EXPECT_EQ(DecodeStoredName("写真", 0, false, true), "写真");
  // Plain CP1251 bytes with OEM names off.
  EXPECT_EQ(DecodeStoredName("\xce\xf2", 0, false, true), "От");
}

TEST(ZipCaseFolding, LowersLatinAndCyrillic) {
  EXPECT_EQ(LowerUtf8("ABC.TXT"), "abc.txt");
  EXPECT_EQ(LowerUtf8("ОТЧЁТ"), "отчёт");
  EXPECT_EQ(LowerUtf8("Data/ОТЧЁТ.TXT"), "data/отчёт.txt");
  EXPECT_EQ(LowerUtf8("@AZ[`az{~"), "@az[`az{~") << "only A to Z change among ASCII characters";
}

struct NormalizeCase {
  const char* Path;
  const char* Normal;
};

// ".." above the root stays at "/". A trailing "." or ".." keeps the closing separator: "/a/b/.."
// gives "/a/", not "/a". Names made only of dots, other than "." and "..", are kept as ordinary
// parts.
TEST(ZipPaths, NormalizeCollapsesEmptyDotAndDotDotParts) {
  const NormalizeCase cases[] = {
      {"/", "/"},
      {"/a/b", "/a/b"},
      {"/a/b/", "/a/b/"},
      {"/a/.b/..c/...", "/a/.b/..c/..."},
      {"/a//b", "/a/b"},
      {"//a", "/a"},
      {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/a/b/.", "/a/b/"},
      {"/a/b/..", "/a/"},
      {"/..", "/"},
      {"/a/b/../../..", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeAbsolute(c.Path), c.Normal) << c.Path;
}

struct MatchCase {
  const char* Text;
  const char* Pattern;
  bool Matches;
};

// Each row compares the text against the pattern ignoring case. In "m*iss*ppi", the first "*" must
// give up its first choice and take "ississ" before "ppi" can line up with the end.
TEST(ZipWildcard, MatchesAsSpecifiedIgnoringCase) {
  const MatchCase cases[] = {
      {"report.doc", "*.doc", true},   {"REPORT.DOC", "*.doc", true},    {"report.docx", "*.doc", false},
      {"noext", "*.*", true},          {"a.b.c", "*.c", true},           {"abc", "a?c", true},
      {"ac", "a?c", false},            {"", "*", true},                  {"abc", "", false},
      {"/d/sub.", "/d/*.*", true},     {"/d/sub", "/d/*.*", false},      {"Отчёт.txt", "отч*", true},
      {"abc", "abc*", true},           {"ab", "a*b*", true},             {"a", "a*x", false},
      // Going back over an earlier "*" after a later one failed.
      {"mississippi", "m*iss*ppi", true}, {"mississippi", "m*iss*x", false}, {"aaab", "*a?b", true},
      {"abcbcd", "a*bcd", true},       {"abcbc", "a*b?d", false},
      // A "*" never takes the last character's following position: only a
      // lone "*" at the end matches nothing.
      {"", "**", false},               {"ab", "a**", true},              {"a", "a**", false},
      {"a", "*?*", true},              {"", "*?*", false},
      // "?" is one character, not one byte; case folds beyond ASCII too.
      {"ЖЖ", "??", true},              {"ЖЖ", "???", false},             {"ЁЛКА.TXT", "ёл*.txt", true},
      {"ab", "a?", true},              {"a\xD0", "a?", true},            {"abc", "абв", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.Text, c.Pattern), c.Matches) << c.Text << " ~ " << c.Pattern;
  // Many "*" over a long name that does not match: answered without
  // trying every way to split it.
  EXPECT_FALSE(WildcardMatch(std::string(4000, 'a'), "*a*a*a*a*a*a*a*a*b"));
  // The same pattern succeeds once the final "b" is present, so the fast path for the failing text
  // above must not reject real matches.
  EXPECT_TRUE(WildcardMatch(std::string(4000, 'a') + "b", "*a*a*a*a*a*a*a*a*b"));
}

struct MaskCase {
  const char* Mask;
  const char* Path;
  bool Folder;
  bool Selects;
};

TEST(ZipMaskTest, SelectsByFolderAndName) {
  const MaskCase cases[] = {
      {"*.*", "/any/thing", false, true},
      {"/data/out.zip", "/data/out.zip", false, true},
      {"/data/out.zip", "/DATA/OUT.ZIP", false, true},
      {"/data/out.zip", "/data/sub/out.zip", false, false},
      {"/data/*.*", "/data/sub/deep/x.txt", false, true},
      {"*.tmp", "/base/sub/x.tmp", false, true},
      {"sub/*.tmp", "/base/sub/x.tmp", false, true},
      {"sub/*.tmp", "/base/other/x.tmp", false, false},
      {"cache", "/base/cache/", true, true},  // a folder mask gets a separator: relative to the base
      {"/base/cache", "/base/cache/", true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MaskSelects(c.Mask, c.Path, c.Folder, "/base"), c.Selects) << c.Mask << " vs " << c.Path;
}

struct StoredNameCase {
  const char* Path;
  TZAStorePathMode Mode;
  const char* Name;
};

// Every case uses "/Data" as the base. Relative mode strips the base only from paths under it, so
// "/Other/x.txt" keeps its full form. A folder loses its trailing separator, "." and ".." are
// resolved, and ":" is kept as written.
TEST(ZipStoredNames, FormedByMode) {
  const StoredNameCase cases[] = {
      {"/Data/Reports/may.xls", TZAStorePathMode::spNoPath, "may.xls"},
      {"/Data/Reports/may.xls", TZAStorePathMode::spFullPath, "Data/Reports/may.xls"},
      {"/Data/Reports/", TZAStorePathMode::spFullPath, "Data/Reports"},
      {"/Data/Reports/may.xls", TZAStorePathMode::spRelativePath, "Reports/may.xls"},
      {"/Other/x.txt", TZAStorePathMode::spRelativePath, "Other/x.txt"},
      {"/Data/./Reports/../a.txt", TZAStorePathMode::spFullPath, "Data/a.txt"},
      {"/Data/a:b.txt", TZAStorePathMode::spFullPath, "Data/a:b.txt"},
      {"/Data/Reports/may.xls", TZAStorePathMode::spFullPathWithDrive, "Data/Reports/may.xls"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormStoredName(c.Path, "/Data", c.Mode, "/"), c.Name) << c.Path;
}

// The text is the message with its arguments substituted in order, then " - Native error: " and
// the native code padded to five digits. A third argument such as "Zip1" is prefixed with ": ".
// ErrorCode is a separate mapping, for example 33 becomes 16 and 7 becomes 1.
TEST(ZipErrors, TextCarriesMessageAndFiveDigitCode) {
  EXPECT_STREQ(EZAException(33, {"/x/y.txt"}).what(), "Cannot open file \"/x/y.txt\" - Native error: 00033");
  EXPECT_EQ(EZAException(33).ErrorCode(), 16);
  EXPECT_STREQ(EZAException(5).what(), "Invalid compression mode. Mode must be in [0-9] range - Native error: 00005");
  EXPECT_STREQ(EZAException(34, {"10", "4"}).what(),
               "Invalid compressed size, rfs.size = 10, count = 4 - Native error: 00034");
  EXPECT_STREQ(EZAException(61, {"/p"}).what(), "File name is too long: \r\n\"/p\" - Native error: 00061");
  EXPECT_STREQ(EZAException(13, {}, "Zip1").what(), "Zip1: Archive is not open - Native error: 00013");
  EXPECT_EQ(EZAException(65).ErrorCode(), 39);
  EXPECT_EQ(EZAException(7).ErrorCode(), 1);
  EXPECT_EQ(EZAException(0).NativeError(), 0);
}

}  // namespace
