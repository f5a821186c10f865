/*
 * Tests for TProfileIniFile, a plain-text settings file with reading rules like the classic
 * profile functions: trimming, stripping of balanced quotes, a length cap on values, and the first
 * copy of a key winning. Editing keeps comments and lines the class did not write. A fixture
 * writes raw bytes to a temporary settings.ini and loads it, and failure cases report through
 * return values rather than exceptions.
 */
#include "store/profile_ini_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "../platform/test_support.h"

class ProfileIniTest : public ::testing::Test {
 protected:
  QTemporaryDir Dir;
  QString Path() const { return Dir.filePath(QStringLiteral("settings.ini")); }
  // Writes the given bytes to the file, then loads them through Reload.
  TProfileIniFile Loaded(const QByteArray& bytes) {
    WriteBytes(Path(), bytes);
    TProfileIniFile ini(Path());
    ini.Reload();
    return ini;
  }
};

TEST_F(ProfileIniTest, ReadsValuesAsTheProfileFunctionsDo) {
  const QByteArray longValue(3000, 'x');
  const TProfileIniFile ini = Loaded(
      "top=ignored\r\n"
      " [ FTP ] \r\n"
      "  Host  =  ftp.example  \r\n"
      "Path=\"/with spaces/ \"\r\n"
      "User='single'\r\n"
      "Odd=\"unbalanced'\r\n"
      "Eq=a=b\r\n"
      "Empty=\r\n"
      "Host=second wins never\r\n"
      "[Long]\r\nv=" +
      longValue + "\r\n");
  struct Case {
    const char* Section;
    const char* Key;
    QString Value;
  };
  // The cases cover these rules. Balanced double or single quotes are removed, while unbalanced
  // ones stay. The value keeps everything after the first '='. An empty value is not the default.
  // The 3000-character value reads back as 2047 characters, and the second Host line is ignored.
  const Case cases[] = {
      {"ftp", "HOST", QStringLiteral("ftp.example")},
      {"FTP", "Path", QStringLiteral("/with spaces/ ")},
      {"FTP", "User", QStringLiteral("single")},
      {"FTP", "Odd", QStringLiteral("\"unbalanced'")},
      {"FTP", "Eq", QStringLiteral("a=b")},
      {"FTP", "Empty", QString()},
      {"FTP", "Missing", QStringLiteral("default")},
      {"Nowhere", "Host", QStringLiteral("default")},
      {"Long", "v", QString(2047, QLatin1Char('x'))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        ini.ReadString(QLatin1String(c.Section), QLatin1String(c.Key), QStringLiteral("default")),
        c.Value)
        << c.Section << "/" << c.Key;
  }
  // HasKey is true for a key with an empty value and false for a missing one.
  EXPECT_TRUE(ini.HasKey(QStringLiteral("FTP"), QStringLiteral("empty")));
  EXPECT_FALSE(ini.HasKey(QStringLiteral("FTP"), QStringLiteral("Missing")));
}

TEST_F(ProfileIniTest, KeepsWhatItDoesNotOwn) {
  TProfileIniFile ini = Loaded(
      "; hand-written\r\n[General]\r\nTempDir=/var/tmp/\r\n; note\r\n\r\n\r\n"
      "[Okno]\r\nInstruments=0\r\n");
  ini.EraseSection(QStringLiteral("okno"));
  ini.WriteString(QStringLiteral("Okno"), QStringLiteral("Status"), QStringLiteral("1"));
  ini.WriteString(QStringLiteral("general"), QStringLiteral("tempdir"), QStringLiteral("/tmp/"));
  ASSERT_TRUE(ini.Save());
  // The expected text keeps both comments and adds a blank line before [General]. It folds the two
  // blank lines before [Okno] into one, spells the rewritten key as it was last written, and holds
  // only the new Status entry under [Okno].
  EXPECT_EQ(
      ReadBytes(Path()),
      "; hand-written\r\n\r\n[General]\r\ntempdir=/tmp/\r\n; note\r\n\r\n[Okno]\r\nStatus=1\r\n");
}

TEST_F(ProfileIniTest, RepeatedSectionIsErasedWhole) {
  TProfileIniFile ini = Loaded("[FTP]\r\nHost=a\r\n[Other]\r\n[ftp]\r\nHost=b\r\n");
  EXPECT_EQ(ini.ReadString(QStringLiteral("FTP"), QStringLiteral("Host"), QString()),
            QStringLiteral("a"));
  // Erasing removes both copies of the repeated section, so the name is not found again
  // afterwards.
  ini.EraseSection(QStringLiteral("FTP"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("FTP"), QStringLiteral("Host"), QStringLiteral("none")),
            QStringLiteral("none"));
}

TEST_F(ProfileIniTest, MissingOrFolderReadsAsEmptyAndLineBreaksAreRefused) {
  TProfileIniFile missing(Dir.filePath(QStringLiteral("none.ini")));
  missing.Reload();
  // A missing file loads as empty text without failing.
  EXPECT_EQ(missing.Text(), QString());
  ASSERT_TRUE(QDir().mkpath(Path()));
  TProfileIniFile folder(Path());
  folder.Reload();
  EXPECT_EQ(folder.ReadString(QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("d")),
            QStringLiteral("d"));
  // A value containing a line end is refused with false, and the document stays empty.
  EXPECT_FALSE(
      folder.WriteString(QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("x\r\n[B]")));
  EXPECT_EQ(folder.Text(), QString());
  QString error;
  // Saving onto a directory fails and fills in the error text.
  EXPECT_FALSE(folder.Save(&error));
  EXPECT_FALSE(error.isEmpty());
}
