/*
 * Tests the settings store, which loads an INI-style settings file into a TAppSettings value and
 * writes it back. Each test gets a fresh home from the fixture and works on the single file at
 * Path(), either by writing raw bytes before LoadSettings or by checking exact bytes after
 * SaveSettings. Load overwrites only the fields whose keys are present. Save rewrites only the
 * store's own sections and keeps any others. TScopedEnv overrides redirect the password key
 * location and the autostart directory, so the tests can cover the unreadable-secret and failure
 * paths.
 */
#include "store/app_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "../platform/test_support.h"
#include "platform/credential_protection.h"
#include "platform/stored_text.h"

class SettingsTest : public ::testing::Test {
 protected:
  TTestHome Home;
  QString Path() const { return Home.Home() + QStringLiteral("settings.ini"); }
  // Store is built from Path(), which reads Home, so Home must stay declared above it because
  // members initialize in declaration order.
  TSettingsStore Store{Path()};
  // Decodes the stored bytes into text, so assertions can match content whether or not the file
  // starts with a byte-order mark.
  QString FileText() const { return DecodeStoredText(ReadBytes(Path())); }
};

// Pins the exact layout: CRLF line ends, sections in the order Okno, FTP, Settings, Email, a blank
// line between sections, and RunMissed as the last Settings key.
TEST_F(SettingsTest, FirstSaveWritesEveryKeyInOrderRunMissedLast) {
  TAppSettings s;
  Store.LoadSettings(s);  // no file: the defaults stay
  EXPECT_TRUE(s.ShowToolbar);
  EXPECT_TRUE(s.ShowLog);
  EXPECT_FALSE(s.FtpPassive || s.LogSave || s.Hide || s.SoundOn || s.TrayOn || s.EmailOn ||
               s.RunMissed);
  EXPECT_TRUE(s.FtpHost.isEmpty() && s.TempDir.isEmpty() && s.Autostart.isEmpty());
  // TempDir is set but absent from the expected bytes, because save writes no General section of
  // its own.
  s.TempDir = QStringLiteral("/var/tmp/");
  ASSERT_TRUE(Store.SaveSettings(s));
  // Every value here is ASCII, so the expected bytes begin directly with "[Okno]" and carry no
  // UTF-8 mark.
  EXPECT_EQ(ReadBytes(Path()),
            "[Okno]\r\nInstruments=1\r\nStatus=1\r\n\r\n"
            "[FTP]\r\nHost=\r\nPort=\r\nUser=\r\nPassword=\r\nPath=\r\nPassive=0\r\n"
            "Protocol=ftp\r\nTls=1\r\nRegion=us-east-1\r\nKeyFile=\r\nKeepRemote=0\r\n\r\n"
            "[Settings]\r\nSoundOn=0\r\nTrayOn=0\r\nEmailOn=0\r\nLogSave=0\r\nHide=0\r\nTaskStart="
            "\r\nTaskStop=\r\nRunMissed=0\r\n\r\n"
            "[Email]\r\nSMTP=\r\nUserName=\r\nPassword=\r\nPort=\r\nTo=\r\n");
}

// An unchanged save must leave the file alone, so the inode stays the same, while a real change
// replaces the file, so the inode differs.
TEST_F(SettingsTest, SavingTheSameValuesAgainWritesNothing) {
  TAppSettings s;
  s.FtpHost = QStringLiteral("ftp.example.org");
  ASSERT_TRUE(Store.SaveSettings(s));
  struct stat first {};
  ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &first), 0);
  Store.LoadSettings(s);
  ASSERT_TRUE(Store.SaveSettings(s));
  struct stat second {};
  ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino) << "an atomic write would have made a new file";
  s.FtpHost = QStringLiteral("ftp.example.net");
  ASSERT_TRUE(Store.SaveSettings(s));
  struct stat third {};
  ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &third), 0);
  EXPECT_NE(third.st_ino, first.st_ino);
}

TEST_F(SettingsTest, EveryFieldRoundTrips) {
  TAppSettings s;
  s.ShowToolbar = false;
  s.ShowLog = false;
  s.FtpHost = QStringLiteral("127.0.0.1");
  s.FtpPort = QStringLiteral("2121");
  s.FtpUser = QStringLiteral("пользователь");
  s.FtpPassword = QStringLiteral("ftp pw");
  s.FtpPath = QStringLiteral("/backups/");
  s.FtpPassive = true;
  s.FtpProtocol = QStringLiteral("sftp");
  s.FtpTls = false;
  s.FtpRegion = QStringLiteral("eu-central-1");
  s.FtpKeyFile = QStringLiteral("/home/я/.ssh/id_ed25519");
  s.FtpKeepRemote = 7;
  s.LogSave = s.Hide = s.SoundOn = s.TrayOn = s.EmailOn = s.RunMissed = true;
  s.TaskStart = QStringLiteral("/usr/share/sounds/начало.wav");
  s.TaskStop = QStringLiteral("/usr/share/sounds/café.wav");
  s.SmtpHost = QStringLiteral("smtp.local");
  s.SmtpUser = QStringLiteral("me");
  s.SmtpPassword = QStringLiteral("smtp pw");
  s.SmtpPort = QStringLiteral("2525");
  s.MailTo = QStringLiteral("me@example.org");
  ASSERT_TRUE(Store.SaveSettings(s));
  // Only non-ASCII content makes save prefix the UTF-8 byte-order mark; the Cyrillic and accented
  // values here force it.
  EXPECT_TRUE(ReadBytes(Path()).startsWith("\xEF\xBB\xBF")) << "é needs UTF-8";

  TAppSettings back;
  Store.LoadSettings(back);
  EXPECT_EQ(back.ShowToolbar, false);
  EXPECT_EQ(back.ShowLog, false);
  EXPECT_EQ(back.FtpHost, s.FtpHost);
  EXPECT_EQ(back.FtpPort, s.FtpPort);
  EXPECT_EQ(back.FtpUser, s.FtpUser);
  EXPECT_EQ(back.FtpPassword, s.FtpPassword);
  EXPECT_EQ(back.FtpPath, s.FtpPath);
  EXPECT_EQ(back.FtpProtocol, s.FtpProtocol);
  EXPECT_EQ(back.FtpTls, false);
  EXPECT_EQ(back.FtpRegion, s.FtpRegion);
  EXPECT_EQ(back.FtpKeyFile, s.FtpKeyFile);
  EXPECT_EQ(back.FtpKeepRemote, 7);
  EXPECT_TRUE(back.FtpPassive && back.LogSave && back.Hide && back.SoundOn && back.TrayOn &&
              back.EmailOn && back.RunMissed);
  EXPECT_EQ(back.TaskStart, s.TaskStart);
  EXPECT_EQ(back.TaskStop, s.TaskStop);
  EXPECT_EQ(back.SmtpHost, s.SmtpHost);
  EXPECT_EQ(back.SmtpUser, s.SmtpUser);
  EXPECT_EQ(back.SmtpPassword, s.SmtpPassword);
  EXPECT_EQ(back.SmtpPort, s.SmtpPort);
  EXPECT_EQ(back.MailTo, s.MailTo);
}

// Booleans parse as integers. Nonzero is true, including -1, 2, hex "0x1", "$1" and a quoted
// "\"1\"". " 0 " reads as false. "yes", "true", "" and "0x" do not parse, so the field keeps its
// Before value.
TEST_F(SettingsTest, BooleansReadAsIntegers) {
  struct Case {
    const char* Value;
    bool Before;
    bool After;
  };
  const Case cases[] = {
      {"yes", false, false}, {"yes", true, true},    {"0x1", false, true}, {"$1", false, true},
      {"0", true, false},    {"-1", false, true},    {"2", false, true},   {"true", false, false},
      {"", true, true},      {"\"1\"", false, true}, {" 0 ", true, false}, {"0x", true, true},
  };
  for (const Case& c : cases) {
    WriteBytes(Path(), QByteArray("[FTP]\r\nPassive=") + c.Value + "\r\n");
    TAppSettings s;
    s.FtpPassive = c.Before;
    Store.LoadSettings(s);
    EXPECT_EQ(s.FtpPassive, c.After) << "Passive=" << c.Value << " from " << c.Before;
  }
}

// A key found only in General still loads. Keys missing from the file leave the caller's values,
// such as "kept", untouched.
TEST_F(SettingsTest, MissingKeysLeaveFieldsAndGeneralIsNeverWritten) {
  WriteBytes(Path(), "[General]\r\nTempDir=/srv/tmp/\r\n");
  TAppSettings s;
  s.FtpHost = QStringLiteral("kept");
  s.FtpPassword = QStringLiteral("kept too");
  s.SoundOn = true;
  Store.LoadSettings(s);
  EXPECT_EQ(s.TempDir, QStringLiteral("/srv/tmp/"));
  EXPECT_EQ(s.FtpHost, QStringLiteral("kept"));
  EXPECT_EQ(s.FtpPassword, QStringLiteral("kept too"));
  EXPECT_TRUE(s.SoundOn);

  s.TempDir = QStringLiteral("/changed/in/dialog/");
  ASSERT_TRUE(Store.SaveSettings(s));
  // Save keeps the existing General section verbatim, so the edited TempDir is not persisted, and
  // it places foreign sections ahead of its own.
  EXPECT_TRUE(
      FileText().startsWith(QStringLiteral("[General]\r\nTempDir=/srv/tmp/\r\n\r\n[Okno]\r\n")));
  EXPECT_EQ(FileText().count(QStringLiteral("TempDir")), 1);
}

// Section names match case-insensitively, so the whole "[okno]" section is replaced, and its
// unknown Stale key is dropped. Custom survives and moves to the front.
TEST_F(SettingsTest, SaveReplacesOnlyItsOwnSections) {
  WriteBytes(Path(), "[okno]\r\nInstruments=1\r\nStale=1\r\n[Custom]\r\nmine=1\r\n");
  TAppSettings s;
  s.ShowLog = false;
  ASSERT_TRUE(Store.SaveSettings(s));
  EXPECT_FALSE(FileText().contains(QStringLiteral("Stale")));
  EXPECT_TRUE(FileText().startsWith(
      QStringLiteral("[Custom]\r\nmine=1\r\n\r\n[Okno]\r\nInstruments=1\r\nStatus=0\r\n")));
  TAppSettings next;
  Store.LoadSettings(next);
  EXPECT_FALSE(next.ShowLog);
}

TEST_F(SettingsTest, PasswordsAreNeverStoredInClear) {
  TAppSettings s;
  s.FtpPassword = QStringLiteral("ftp-секрет");
  s.SmtpPassword = QStringLiteral("smtp-secret");
  ASSERT_TRUE(Store.SaveSettings(s));
  const QString text = FileText();
  EXPECT_FALSE(text.contains(s.FtpPassword));
  EXPECT_FALSE(text.contains(s.SmtpPassword));
  // The raw-byte check also rules out the secret being stored in some other text encoding.
  EXPECT_FALSE(ReadBytes(Path()).contains("secret"));
  // Both FTP and Email passwords must carry ProtectedPrefix, so the count is exactly 2.
  EXPECT_EQ(text.count(QStringLiteral("Password=") + QLatin1String(ProtectedPrefix)), 2);
}

// A value without ProtectedPrefix reads as plain text. A present but empty Password key clears the
// field rather than leaving it.
TEST_F(SettingsTest, PlainPasswordFromAnOlderFileStillReads) {
  WriteBytes(Path(), "[FTP]\r\nPassword=old plain\r\n[Email]\r\nPassword=\r\n");
  TAppSettings s;
  s.SmtpPassword = QStringLiteral("cleared by the file");
  Store.LoadSettings(s);
  EXPECT_EQ(s.FtpPassword, QStringLiteral("old plain"));
  EXPECT_EQ(s.SmtpPassword, QString());
  ASSERT_TRUE(Store.SaveSettings(s));
  EXPECT_FALSE(FileText().contains(QStringLiteral("old plain"))) << "protected at the next save";
}

TEST_F(SettingsTest, AnotherUsersPasswordIsLeftAlone) {
  TAppSettings owner;
  owner.FtpPassword = QStringLiteral("owner's");
  ASSERT_TRUE(Store.SaveSettings(owner));
  // The FTP section comes before Email, so the first "Password=" value is the FTP one.
  const QString sealed =
      FileText().section(QStringLiteral("Password="), 1, 1).section(QStringLiteral("\r\n"), 0, 0);
  ASSERT_TRUE(IsProtectedSecret(sealed));

  const QString otherConfig = Home.Root() + QStringLiteral("/other-user");
  QDir().mkpath(otherConfig);
  // A different XDG_CONFIG_HOME yields a different key, so this load cannot unseal the password
  // and leaves "before" in place.
  const TScopedEnv config("XDG_CONFIG_HOME", otherConfig);
  TAppSettings other;
  other.FtpPassword = QStringLiteral("before");
  Store.LoadSettings(other);
  EXPECT_EQ(other.FtpPassword, QStringLiteral("before"));
  other.FtpPassword.clear();
  // Saving an empty password while the stored one is unreadable keeps the sealed value instead of
  // wiping it.
  ASSERT_TRUE(Store.SaveSettings(other));
  EXPECT_TRUE(FileText().contains(QStringLiteral("Password=") + sealed))
      << "not wiped by a user who cannot read it";
}

TEST_F(SettingsTest, NoKeyMeansNoSaveRatherThanClearText) {
  TAppSettings s;
  ASSERT_TRUE(Store.SaveSettings(s));
  const QByteArray before = ReadBytes(Path());
  const QString blocked = Home.Root() + QStringLiteral("/blocked");
  WriteBytes(blocked, "file");
  // Pointing XDG_CONFIG_HOME at a regular file leaves no place for a key. Save must then fail and
  // leave the file unchanged rather than write the password in clear.
  const TScopedEnv config("XDG_CONFIG_HOME", blocked);
  s.SmtpPassword = QStringLiteral("secret");
  QString error;
  EXPECT_FALSE(Store.SaveSettings(s, &error));
  EXPECT_FALSE(error.isEmpty());
  // The error text must not echo the password it failed to protect.
  EXPECT_FALSE(error.contains(QStringLiteral("secret")));
  EXPECT_EQ(ReadBytes(Path()), before);
}

TEST_F(SettingsTest, UnreadableOrUnwritableFileChangesNothing) {
  // A directory at the settings path makes both reading and writing fail.
  ASSERT_TRUE(QDir().mkpath(Path()));
  TAppSettings s;
  s.FtpHost = QStringLiteral("kept");
  Store.LoadSettings(s);
  EXPECT_EQ(s.FtpHost, QStringLiteral("kept"));
  QString error;
  EXPECT_FALSE(Store.SaveSettings(s, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(QFileInfo(Path()).isDir());
}

TEST_F(SettingsTest, FailedSaveLeavesTheOldFileByteIdentical) {
  TAppSettings s;
  s.FtpHost = QStringLiteral("old.example");
  ASSERT_TRUE(Store.SaveSettings(s));
  const QByteArray before = ReadBytes(Path());
  s.FtpHost = QString(500, QLatin1Char('h'));
  {
    // Capping file size at the old length makes writing the 500-character host fail partway, which
    // checks that the old file is not truncated.
    const TFileSizeLimit limit(before.size());
    EXPECT_FALSE(Store.SaveSettings(s));
  }
  EXPECT_EQ(ReadBytes(Path()), before);
  // A line break inside a value could inject a section and keys, so save rejects it before
  // touching the file.
  s.TaskStart = QStringLiteral("/x\n[Okno]\nInstruments=0");
  EXPECT_FALSE(Store.SaveSettings(s)) << "a line break would rewrite other keys";
  EXPECT_EQ(ReadBytes(Path()), before);
}

TEST_F(SettingsTest, AutostartThroughTheDesktopEntry) {
  TAppSettings s;
  QString error;
  // SetAutostart is static and writes a desktop entry for the given executable. LoadSettings reads
  // that path back into Autostart, and disabling clears it.
  ASSERT_TRUE(TSettingsStore::SetAutostart(true, QStringLiteral("/opt/arkwell/arkwell"), &error))
      << error.toStdString();
  Store.LoadSettings(s);
  EXPECT_EQ(s.Autostart, QStringLiteral("/opt/arkwell/arkwell"));
  ASSERT_TRUE(TSettingsStore::SetAutostart(false, QStringLiteral("/opt/arkwell/arkwell"), &error));
  Store.LoadSettings(s);
  EXPECT_EQ(s.Autostart, QString());

  WriteBytes(Home.Root() + QStringLiteral("/plain-file"), "x");
  // An autostart directory under a regular file can never be created, so enabling must fail and
  // report an error.
  const TScopedEnv gone("ARKWELL_AUTOSTART_DIR", Home.Root() + QStringLiteral("/plain-file/autostart"));
  EXPECT_FALSE(TSettingsStore::SetAutostart(true, QStringLiteral("/opt/arkwell/arkwell"), &error));
  EXPECT_FALSE(error.isEmpty());
}
