/*
 * Tests where the program keeps its data and how that folder is set up. DataFolder resolves
 * ARKWELL_HOME first, then XDG_DATA_HOME, then HOME, and in every case shown it ends with a slash.
 * PrepareDataFolder creates the folder owner-only and narrows the program's files in it.
 * CopyEarlierData copies Base.dat, settings.ini and Log.txt once from the executable's folder. It
 * returns the names copied and the log lines to write. SystemTempFolder follows TMPDIR.
 */
#include "platform/data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "test_support.h"

namespace {

// Read, write and search for the owner only, mode 0700.
constexpr QFileDevice::Permissions OwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QFileDevice::Permissions ModeOf(const QString& path) {
  // Qt adds the "user" bits that mirror the owner's; only the mode matters.
  return QFileInfo(path).permissions() &
         ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

}  // namespace

TEST(DataFolder, FollowsArkwellHome) {
  QTemporaryDir dir;
  {
    const TScopedEnv home("ARKWELL_HOME", dir.path());
    // ARKWELL_HOME is used as given, with exactly one trailing slash whether or not the variable
    // had one. DataFilePath appends the name to it.
    EXPECT_EQ(DataFolder(), dir.path() + QLatin1Char('/'));
    EXPECT_EQ(DataFilePath(QStringLiteral("Base.dat")), dir.path() + QStringLiteral("/Base.dat"));
  }
  {
    const TScopedEnv home("ARKWELL_HOME", dir.path() + QLatin1Char('/'));
    EXPECT_EQ(DataFolder(), dir.path() + QLatin1Char('/'));
  }
}

TEST(DataFolder, OtherwiseTheUsersOwnDataFolderNeverTheExecutables) {
  QTemporaryDir dir;
  const QString home = dir.path() + QStringLiteral("/home");
  // ARKWELL_HOME is cleared so the XDG rules apply. A relative XDG_DATA_HOME falls back to HOME as
  // if unset. No result may equal the executable's folder.
  const TScopedEnv arkwellHome("ARKWELL_HOME", QString());
  const TScopedEnv homeEnv("HOME", home);
  struct Case {
    const char* What;
    QString XdgDataHome;
    QString Expected;
  };
  const Case cases[] = {
      {"XDG_DATA_HOME set", dir.path() + QStringLiteral("/data"),
       dir.path() + QStringLiteral("/data/arkwell/")},
      {"XDG_DATA_HOME unset", QString(), home + QStringLiteral("/.local/share/arkwell/")},
      {"relative XDG_DATA_HOME is invalid", QStringLiteral("data"),
       home + QStringLiteral("/.local/share/arkwell/")},
  };
  for (const Case& c : cases) {
    const TScopedEnv xdg("XDG_DATA_HOME", c.XdgDataHome);
    EXPECT_EQ(DataFolder(), c.Expected) << c.What;
    EXPECT_NE(DataFolder(), ExecutableFolder()) << c.What;
  }
  // The running binary is platform_tests, so ExecutablePath names this test program.
  EXPECT_EQ(QFileInfo(ExecutablePath()).fileName(), QStringLiteral("platform_tests"));
}

TEST(DataFolder, PreparedPrivateToItsOwner) {
  QTemporaryDir dir;
  const QString fresh = dir.path() + QStringLiteral("/share/arkwell/");
  ASSERT_TRUE(PrepareDataFolder(fresh));
  EXPECT_EQ(ModeOf(fresh), OwnerOnly);
  // Preparing a folder a second time succeeds.
  EXPECT_TRUE(PrepareDataFolder(fresh)) << "an existing folder is fine";

  // A folder an earlier version made with the default mode (or the user
  // widened) is narrowed, and the program's files in it too; a file of the
  // user's own and a link stay as they are.
  const QString own = dir.path() + QStringLiteral("/own");
  ASSERT_TRUE(QDir().mkpath(own));
  // The widened case starts with the folder at 0755, its files at 0644, and Log.txt as a link to a
  // file outside.
  ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0755), 0);
  const QString outside = dir.path() + QStringLiteral("/outside.txt");
  WriteBytes(outside, "not the program's");
  ASSERT_TRUE(QFile::link(outside, own + QStringLiteral("/Log.txt")));
  for (const char* name : {"Base.dat", "settings.ini", "notes.txt"}) {
    const QString path = own + QLatin1Char('/') + QString::fromLatin1(name);
    WriteBytes(path, "x");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
  }
  ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0644), 0);
  // Afterwards the folder is 0700. Base.dat and settings.ini become 0600, while notes.txt keeps
  // 0644 and so does the link's target.
  ASSERT_TRUE(PrepareDataFolder(own));
  EXPECT_EQ(ModeOf(own), OwnerOnly);
  // lstat reports the entry itself rather than a link's target. 07777 marks a failed lstat, a
  // value none of the checks expect.
  const auto fileMode = [](const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 07777u;
  };
  EXPECT_EQ(fileMode(own + QStringLiteral("/Base.dat")), 0600u);
  EXPECT_EQ(fileMode(own + QStringLiteral("/settings.ini")), 0600u);
  EXPECT_EQ(fileMode(own + QStringLiteral("/notes.txt")), 0644u);
  EXPECT_EQ(fileMode(outside), 0644u) << "a link is not followed";

  const QString file = dir.path() + QStringLiteral("/plain-file");
  WriteBytes(file, "x");
  // A plain file, or a path below one, cannot become a folder, so preparing fails.
  EXPECT_FALSE(PrepareDataFolder(file));
  EXPECT_FALSE(PrepareDataFolder(file + QStringLiteral("/arkwell")));
}

class EarlierDataTest : public ::testing::Test {
 protected:
  // Old() is the executable's folder and New() the prepared data folder, both in a fresh temporary
  // folder for each test.
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    ASSERT_TRUE(QDir().mkpath(Old()));
    ASSERT_TRUE(PrepareDataFolder(New()));
  }
  QString Old() const { return Dir.path() + QStringLiteral("/program/"); }
  QString New() const { return Dir.path() + QStringLiteral("/data/"); }
  void WriteEarlierFiles() const {
    WriteBytes(Old() + QStringLiteral("Base.dat"), "scrambled tasks");
    WriteBytes(Old() + QStringLiteral("settings.ini"), "[Settings]\r\nLogSave=1\r\n");
    WriteBytes(Old() + QStringLiteral("Log.txt"), "01.02.2024 10:00:00 -> old line\r\n");
  }
  QTemporaryDir Dir;
};

TEST_F(EarlierDataTest, CopiedOnceAndLeftInPlace) {
  WriteEarlierFiles();
  const TEarlierDataResult first = CopyEarlierData(Old(), New());
  // The first run copies all three files in this order and gives a single log line naming the data
  // folder.
  EXPECT_EQ(first.Copied, (QStringList{"Base.dat", "settings.ini", "Log.txt"}));
  ASSERT_EQ(first.LogMessages.size(), 1);
  EXPECT_TRUE(first.LogMessages[0].startsWith(QStringLiteral(" -> Файлы прежней версии")))
      << first.LogMessages[0].toStdString();
  EXPECT_TRUE(first.LogMessages[0].contains(New()));
  for (const QString& name : first.Copied) {
    EXPECT_EQ(ReadBytes(New() + name), ReadBytes(Old() + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Old() + name)) << "the original stays";
    // Copies are readable and writable by the owner only, and no execute bit is set.
    EXPECT_EQ(ModeOf(New() + name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  EXPECT_TRUE(OtherEntries(New(), first.Copied).isEmpty()) << "no temporary copies left";

  // The user works on; the old files must never come back over the new ones.
  WriteBytes(New() + QStringLiteral("settings.ini"), "[Settings]\r\nHide=1\r\n");
  // Once the data exists, a later run copies nothing and logs nothing, so the user's newer
  // settings survive.
  const TEarlierDataResult second = CopyEarlierData(Old(), New());
  EXPECT_TRUE(second.Copied.isEmpty());
  EXPECT_TRUE(second.LogMessages.isEmpty());
  EXPECT_EQ(ReadBytes(New() + QStringLiteral("settings.ini")), "[Settings]\r\nHide=1\r\n");
}

TEST_F(EarlierDataTest, WhatTheUserAlreadyHasIsKept) {
  WriteEarlierFiles();
  // Settings saved by the new version before any task existed.
  WriteBytes(New() + QStringLiteral("settings.ini"), "[Okno]\r\nStatus=0\r\n");
  const TEarlierDataResult result = CopyEarlierData(Old(), New());
  // A settings.ini already present is kept. The other two files are still copied.
  EXPECT_EQ(result.Copied, (QStringList{"Base.dat", "Log.txt"}));
  EXPECT_EQ(ReadBytes(New() + QStringLiteral("settings.ini")), "[Okno]\r\nStatus=0\r\n");
}

TEST_F(EarlierDataTest, NothingToDo) {
  struct Case {
    const char* What;
    std::function<void()> Arrange;
    QString From;
  };
  // Each case starts from emptied folders, and none may copy or log. An empty source, a source
  // equal to the destination, a Base.dat already in the data folder, or a Base.dat that is a
  // folder all stop every copy.
  const Case cases[] = {
      {"no earlier files", [] {}, Old()},
      {"unknown executable folder", [this] { WriteEarlierFiles(); }, QString()},
      {"the data folder is the executable's", [this] { WriteEarlierFiles(); }, New()},
      {"the data folder already has tasks",
       [this] {
         WriteEarlierFiles();
         WriteBytes(New() + QStringLiteral("Base.dat"), "newer tasks");
       },
       Old()},
      {"a folder named Base.dat is no file",
       [this] { QDir().mkpath(Old() + QStringLiteral("Base.dat")); }, Old()},
  };
  for (const Case& c : cases) {
    QDir(Old()).removeRecursively();
    QDir(New()).removeRecursively();
    QDir().mkpath(Old());
    PrepareDataFolder(New());
    c.Arrange();
    const TEarlierDataResult result = CopyEarlierData(c.From, New());
    EXPECT_TRUE(result.Copied.isEmpty()) << c.What;
    EXPECT_TRUE(result.LogMessages.isEmpty()) << c.What;
  }
  EXPECT_TRUE(QFileInfo(New() + QStringLiteral("Base.dat")).isDir() == false &&
              !QFileInfo::exists(New() + QStringLiteral("Base.dat")))
      << "nothing copied in the last case";
}

TEST_F(EarlierDataTest, AFailedCopyIsLoggedAndLosesNothing) {
  WriteEarlierFiles();
  // A data folder that cannot take files, whoever runs the test.
  const QString blocked = Dir.path() + QStringLiteral("/plain-file");
  WriteBytes(blocked, "x");
  // The destination lies below a plain file, so no copy can succeed. Each of the three files gets
  // its own failure line, and the source files stay intact.
  const TEarlierDataResult result = CopyEarlierData(Old(), blocked + QStringLiteral("/data/"));
  EXPECT_TRUE(result.Copied.isEmpty());
  ASSERT_EQ(result.LogMessages.size(), 3);
  EXPECT_TRUE(result.LogMessages[0].startsWith(QStringLiteral(" -> Не удалось перенести файл \"")))
      << result.LogMessages[0].toStdString();
  EXPECT_EQ(ReadBytes(Old() + QStringLiteral("Base.dat")), "scrambled tasks");
}

TEST_F(EarlierDataTest, FilesThisUserCannotReadAreLeftAlone) {
  if (RunningAsRoot()) GTEST_SKIP() << "permissions do not bind root";
  WriteEarlierFiles();
  // Base.dat is write-only for its owner, so it cannot be read. It is skipped while the other two
  // files still copy.
  ASSERT_TRUE(QFile::setPermissions(Old() + QStringLiteral("Base.dat"), QFileDevice::WriteOwner));
  const TEarlierDataResult result = CopyEarlierData(Old(), New());
  EXPECT_EQ(result.Copied, (QStringList{"settings.ini", "Log.txt"}));
  EXPECT_FALSE(QFileInfo::exists(New() + QStringLiteral("Base.dat")));
}

TEST(DataFolder, TempFolderEndsWithSeparator) {
  QTemporaryDir dir;
  const TScopedEnv tmp("TMPDIR", dir.path());
  // The temporary folder is TMPDIR with a trailing slash added.
  EXPECT_EQ(SystemTempFolder(), dir.path() + QLatin1Char('/'));
}
