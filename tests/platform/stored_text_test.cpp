/*
 * Pins down how settings text becomes bytes and back again. Text that CP1251 can hold is written
 * as plain CP1251, and anything else is written as UTF-8 behind the mark, including CP1251 bytes
 * that would begin like the mark. On reading, unmarked bytes count as UTF-8 only when they decode
 * without error. The AtomicWrite fixture then checks that replacing a file either completes or
 * leaves the old bytes in place, that it keeps the old permissions, follows links and leaves no
 * temporary file behind.
 */
#include "platform/stored_text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include "platform/codepage.h"
#include "test_support.h"

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

}  // namespace

TEST(StoredText, CyrillicStaysCp1251) {
  const QString text = QStringLiteral("[Документы]\r\nOutPutDir=/home/user/Архив\r\n");
  const QByteArray bytes = EncodeStoredText(text);
  EXPECT_FALSE(bytes.startsWith(Bom));
  EXPECT_TRUE(bytes.contains("\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xFB"));  // "Документы"
  EXPECT_EQ(DecodeStoredText(bytes), text);
}

TEST(StoredText, TextCp1251CannotHoldBecomesUtf8WithMark) {
  for (const QString& text :
       {QStringLiteral("OutPutDir=/home/user/café\r\n"),
        QStringLiteral("1=/home/user/写真 и фото\r\n"), QStringLiteral("x=\uFFFD\r\n")}) {
    const QByteArray bytes = EncodeStoredText(text);
    // The expected bytes are the mark followed by the plain UTF-8 encoding of the whole text, with
    // no CP1251 part mixed in.
    EXPECT_EQ(bytes, Bom + text.toUtf8()) << text.toStdString();
    EXPECT_EQ(DecodeStoredText(bytes), text);
  }
}

TEST(StoredText, Cp1251BytesThatWouldLookLikeAMarkAreWrittenAsUtf8) {
  // "п»ї" is EF BB BF in CP1251.
  const QString text = QStringLiteral("п»ї и так далее");
  // Written as plain CP1251, these bytes would be read back as a marked UTF-8 file, so the encoder
  // must choose UTF-8 with its own mark.
  const QByteArray bytes = EncodeStoredText(text);
  EXPECT_TRUE(bytes.startsWith(Bom));
  EXPECT_EQ(DecodeStoredText(bytes), text);
}

TEST(StoredText, ReadsUtf8EditedByHandWithoutMark) {
  const QString text = QStringLiteral("TaskStart=/home/user/Музыка/начало.wav");
  EXPECT_EQ(DecodeStoredText(text.toUtf8()), text);
  // Ordinary CP1251 Russian is not valid UTF-8 and stays CP1251.
  QByteArray cp1251("\xCD\xE5 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xEE");
  EXPECT_EQ(DecodeStoredText(cp1251), QStringLiteral("Не выполнено"));
}

TEST(StoredText, UnmarkedBytesAreUtf8ExactlyWhenTheyDecodeWithoutError) {
  // Reading settles on UTF-8 only for bytes the UTF-8 decoder takes without
  // an error; every other unmarked file is CP1251, whatever the first bytes.
  const QByteArray cases[] = {
      "\xD0\xB0\xD0\xB1",      // "аб" in UTF-8
      "\xD0\xB0 \xC7\xE0",     // a valid UTF-8 pair, then CP1251 letters
      "\xD0\xB0\xD0",          // cut inside the last character
      "ok \xB0",               // a continuation byte alone
      "\xC0\x80",              // overlong NUL
      "\xE0\x80\xAF",          // overlong "/"
      "\xED\xA0\x80",          // a surrogate half
      "\xF4\x90\x80\x80",      // beyond U+10FFFF
      "\xF0\x9F\x98\x80",      // a character beyond the BMP
      "\xFE\xFF",              // bytes no UTF-8 holds
      "\xEF\xBF\xBE",          // a noncharacter
      "\xE2\x82\xAC\xE2\x82",  // cut after a whole character
  };
  for (const QByteArray& bytes : cases) {
    // The reference is Qt's own UTF-8 decoder; because it is stateless, a sequence cut off at the
    // end is not held back for a later call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString asUtf8 = utf8.decode(bytes);
    // Whatever Qt's decoder decides for each case, DecodeStoredText must agree: a clean decode
    // gives the UTF-8 text, and any error gives the CP1251 reading of the same bytes.
    const QString expected = utf8.hasError() ? DecodeCp1251(bytes) : asUtf8;
    EXPECT_EQ(DecodeStoredText(bytes), expected) << bytes.toHex().toStdString();
  }
}

class AtomicWrite : public ::testing::Test {
 protected:
  QTemporaryDir Dir;
  QString Path() const { return Dir.filePath(QStringLiteral("settings.ini")); }
};

TEST_F(AtomicWrite, CreatesAndReplaces) {
  QString error;
  ASSERT_TRUE(WriteFileAtomically(Path(), "first", &error)) << error.toStdString();
  EXPECT_EQ(ReadBytes(Path()), "first");
  ASSERT_TRUE(WriteFileAtomically(Path(), "second, longer", &error));
  EXPECT_EQ(ReadBytes(Path()), "second, longer");
  // An empty payload still replaces the file, leaving it at size zero rather than untouched.
  ASSERT_TRUE(WriteFileAtomically(Path(), QByteArray(), &error));
  EXPECT_EQ(QFileInfo(Path()).size(), 0);
  // Only settings.ini may remain, so every write must have renamed or removed its temporary file.
  EXPECT_TRUE(OtherEntries(Dir.path(), {QStringLiteral("settings.ini")}).isEmpty());
}

TEST_F(AtomicWrite, WriteFailingHalfWayLeavesOldFileIntact) {
  const QByteArray old(100, 'o');
  WriteBytes(Path(), old);
  QString error;
  {
    // With a 64-byte cap, the 4096-byte payload fails after 64 bytes; the old file is 100 bytes,
    // and it must survive the failed write unchanged.
    const TFileSizeLimit limit(64);
    EXPECT_FALSE(WriteFileAtomically(Path(), QByteArray(4096, 'n'), &error));
  }
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(ReadBytes(Path()), old);
  EXPECT_TRUE(OtherEntries(Dir.path(), {QStringLiteral("settings.ini")}).isEmpty())
      << "temporary file left behind";
}

TEST_F(AtomicWrite, FolderInPlaceOfTheFileIsLeftAlone) {
  // The inner entry makes the folder non-empty, and the test checks afterwards that it is still
  // there.
  ASSERT_TRUE(QDir().mkpath(Path() + QStringLiteral("/inner")));
  QString error;
  EXPECT_FALSE(WriteFileAtomically(Path(), "x", &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(QFileInfo(Path() + QStringLiteral("/inner")).isDir());
}

TEST_F(AtomicWrite, MissingFolderFails) {
  QString error;
  EXPECT_FALSE(WriteFileAtomically(Dir.filePath(QStringLiteral("no/such/file")), "x", &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(AtomicWrite, ReadOnlyFolderLeavesOldFileIntact) {
  if (RunningAsRoot()) GTEST_SKIP() << "permissions do not bind root";
  WriteBytes(Path(), "old");
  ASSERT_TRUE(QFile::setPermissions(Dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  QString error;
  // Without write access to the folder, nothing can be created beside the target, so the call must
  // fail while the old file stays as it was.
  EXPECT_FALSE(WriteFileAtomically(Path(), "new", &error));
  QFile::setPermissions(Dir.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(ReadBytes(Path()), "old");
}

TEST_F(AtomicWrite, KeepsPermissionsAndFollowsLinks) {
  WriteBytes(Path(), "old");
  const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
  ASSERT_TRUE(QFile::setPermissions(Path(), mode));
  ASSERT_TRUE(WriteFileAtomically(Path(), "new"));
  const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  // Only the nine permission bits are compared, so the owner read-write, group read mode must
  // carry over to the replacement.
  EXPECT_EQ(QFileInfo(Path()).permissions() & everyone, mode);

  const QString link = Dir.filePath(QStringLiteral("link.ini"));
  ASSERT_TRUE(QFile::link(Path(), link));
  // Writing through the link must update its target and leave the link itself a link, not turn it
  // into a regular file.
  ASSERT_TRUE(WriteFileAtomically(link, "through the link"));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadBytes(Path()), "through the link");
}
