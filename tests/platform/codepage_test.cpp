/*
 * Tests the CP1251 encoder and decoder: round trips for Russian text, for every single byte and
 * for long text. It also checks that characters the code page cannot hold, and lone surrogates,
 * are refused. A full comparison runs against the system's iconv converter over every Unicode
 * scalar value. EncodeCp1251 reports success with a bool and fills the output array. In these
 * tests DecodeCp1251 gives one character per byte.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>

TEST(Cp1251, EncodesRussianTextToItsBytes) {
  QByteArray out;
  ASSERT_TRUE(EncodeCp1251(QStringLiteral("Не выполнено ё№"), out));
  EXPECT_EQ(out, QByteArray("\xCD\xE5 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xEE \xB8\xB9"));
  EXPECT_EQ(DecodeCp1251(out), QStringLiteral("Не выполнено ё№"));
}

TEST(Cp1251, RefusesCharactersItCannotHold) {
  for (const QString& text :
       {QStringLiteral("café"), QStringLiteral("写真"), QStringLiteral("a😀")}) {
    QByteArray out;
    EXPECT_FALSE(EncodeCp1251(text, out)) << text.toStdString();
  }
}

TEST(Cp1251, EveryByteButTheUndefinedOneRoundTrips) {
  for (int byte = 0; byte < 256; ++byte) {
    const QByteArray one(1, static_cast<char>(byte));
    const QString text = DecodeCp1251(one);
    ASSERT_EQ(text.size(), 1) << byte;
    // 0x98 is the one byte with no character. It decodes to U+FFFD, and the round trip is skipped
    // for it.
    if (byte == 0x98) {
      EXPECT_EQ(text.at(0), QChar(QChar::ReplacementCharacter));
      continue;
    }
    QByteArray back;
    ASSERT_TRUE(EncodeCp1251(text, back)) << byte;
    EXPECT_EQ(back, one) << byte;
  }
}

// The replacement does not stop decoding: the bytes after it still decode.
TEST(Cp1251, UndefinedByteInsideTextKeepsTheRest) {
  EXPECT_EQ(DecodeCp1251(QByteArray("a\x98\xC0", 3)), QStringLiteral("a\uFFFDА"));
}

namespace {

// The system's general converter, as the reference for the tables: the
// CP1251 bytes of one character, or nothing when it has none.
class TReferenceConverter {
 public:
  TReferenceConverter() : Cd(iconv_open("CP1251", "UTF-32LE")) {}
  ~TReferenceConverter() {
    if (Valid()) iconv_close(Cd);
  }
  TReferenceConverter(const TReferenceConverter&) = delete;
  TReferenceConverter& operator=(const TReferenceConverter&) = delete;
  // iconv_open returns (iconv_t)-1 on failure, so close is skipped in that case and the test
  // asserts validity before use.
  bool Valid() const { return Cd != reinterpret_cast<iconv_t>(-1); }

  std::optional<QByteArray> Encode(char32_t code) {
    // Calling iconv with null buffers resets the conversion state, so a failure on one code point
    // does not carry over to the next.
    iconv(Cd, nullptr, nullptr, nullptr, nullptr);
    // The code point is laid out as four little-endian bytes to match the UTF-32LE input encoding.
    const char in[4] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                        static_cast<char>((code >> 16) & 0xFF), static_cast<char>(code >> 24)};
    char* inPtr = const_cast<char*>(in);
    size_t inLeft = sizeof in;
    char out[8];
    char* outPtr = out;
    size_t outLeft = sizeof out;
    // A return of -1 means the character has no CP1251 byte. Success with no output bytes is
    // possible and is handled by the caller.
    if (iconv(Cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return {};
    return QByteArray(out, static_cast<qsizetype>(outPtr - out));
  }

 private:
  iconv_t Cd;
};

}  // namespace

TEST(Cp1251, TablesAgreeWithTheSystemConverterForEveryCharacter) {
  TReferenceConverter reference;
  ASSERT_TRUE(reference.Valid());
  int encodable = 0;
  // Walks every code point up to 0x10FFFF and skips the surrogate range, which holds no
  // characters.
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    // Built by hand: converting from UCS-4 would take U+FEFF for a byte-order mark.
    QString text;
    if (code <= 0xFFFF) {
      text.append(QChar(static_cast<char16_t>(code)));
    } else {
      text.append(QChar(QChar::highSurrogate(code))).append(QChar(QChar::lowSurrogate(code)));
    }
    QByteArray ours;
    const bool encoded = EncodeCp1251(text, ours);
    const std::optional<QByteArray> theirs = reference.Encode(code);
    // The system converter drops a few invisible tag characters without a
    // trace; a document holding one must not be written as CP1251.
    if (theirs && theirs->isEmpty()) {
      EXPECT_FALSE(encoded) << std::hex << static_cast<unsigned>(code);
      continue;
    }
    // Otherwise both sides must agree on whether the character can be encoded and on its bytes.
    // Decoding must then give back the same text.
    ASSERT_EQ(encoded, theirs.has_value()) << std::hex << static_cast<unsigned>(code);
    if (!encoded) continue;
    ++encodable;
    ASSERT_EQ(ours, *theirs) << std::hex << static_cast<unsigned>(code);
    ASSERT_EQ(DecodeCp1251(ours), text) << std::hex << static_cast<unsigned>(code);
  }
  // 255 encodable characters: every byte but the undefined one maps back from exactly one
  // character.
  EXPECT_EQ(encodable, 255);
}

TEST(Cp1251, BrokenSurrogatesAreRefused) {
  for (const char16_t lone : {char16_t{0xD83D}, char16_t{0xDE00}}) {
    QByteArray out;
    EXPECT_FALSE(EncodeCp1251(QStringLiteral("a") + QChar(lone) + QStringLiteral("b"), out));
  }
}

TEST(Cp1251, LongTextDecodesAndEncodesWhole) {
  QByteArray bytes;
  // The 100000 bytes cycle through all values, with 0x98 replaced by 'x', so the text must
  // round-trip exactly.
  for (int i = 0; i < 100000; ++i) bytes.append(static_cast<char>(i % 256 == 0x98 ? 'x' : i % 256));
  const QString text = DecodeCp1251(bytes);
  ASSERT_EQ(text.size(), bytes.size());
  QByteArray back;
  ASSERT_TRUE(EncodeCp1251(text, back));
  EXPECT_EQ(back, bytes);
}
