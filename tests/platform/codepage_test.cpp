#include "platform/codepage.h"

#include <gtest/gtest.h>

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
    if (byte == 0x98) {
      EXPECT_EQ(text.at(0), QChar(QChar::ReplacementCharacter));
      continue;
    }
    QByteArray back;
    ASSERT_TRUE(EncodeCp1251(text, back)) << byte;
    EXPECT_EQ(back, one) << byte;
  }
}

TEST(Cp1251, UndefinedByteInsideTextKeepsTheRest) {
  EXPECT_EQ(DecodeCp1251(QByteArray("a\x98\xC0", 3)), QStringLiteral("a\uFFFDА"));
}
