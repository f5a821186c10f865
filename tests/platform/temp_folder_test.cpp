// The private temporary folder and the exclusive creation of temporary files:
// what another user could plant in a shared folder is never used.

#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "test_support.h"

namespace {

mode_t ModeOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st.st_mode & 07777;
}

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class TempFolderTest : public ::testing::Test {
 protected:
  QString P(const QString& relative) const { return Dir.path() + QLatin1Char('/') + relative; }
  QTemporaryDir Dir;
};

TEST_F(TempFolderTest, RuntimeFolderFirstThenTheCacheFolderEachMade0700) {
  ASSERT_TRUE(QDir().mkpath(P(QStringLiteral("run"))));
  const TScopedEnv cache("XDG_CACHE_HOME", P(QStringLiteral("cache")));
  {
    const TScopedEnv runtime("XDG_RUNTIME_DIR", P(QStringLiteral("run")));
    EXPECT_EQ(PrivateTempFolder(), P(QStringLiteral("run/arkwell/")));
    EXPECT_EQ(ModeOf(P(QStringLiteral("run/arkwell"))), 0700u);
  }
  for (const QString& runtime :
       {QString(), QStringLiteral("relative/run"), P(QStringLiteral("missing"))}) {
    SCOPED_TRACE(runtime.toStdString());
    const TScopedEnv unset("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(PrivateTempFolder(), P(QStringLiteral("cache/arkwell/")));
    EXPECT_EQ(ModeOf(P(QStringLiteral("cache/arkwell"))), 0700u);
  }
  const TScopedEnv noRuntime("XDG_RUNTIME_DIR", QString());
  const TScopedEnv noCache("XDG_CACHE_HOME", QString());
  const TScopedEnv home("HOME", P(QStringLiteral("home")));
  EXPECT_EQ(PrivateTempFolder(), P(QStringLiteral("home/.cache/arkwell/")));
}

TEST_F(TempFolderTest, AnExistingFolderIsNarrowedAndALinkInItsPlaceIsNotUsed) {
  const TScopedEnv runtime("XDG_RUNTIME_DIR", P(QStringLiteral("run")));
  const TScopedEnv cache("XDG_CACHE_HOME", P(QStringLiteral("cache")));
  ASSERT_TRUE(QDir().mkpath(P(QStringLiteral("run/arkwell"))));
  ASSERT_EQ(::chmod(QFile::encodeName(P(QStringLiteral("run/arkwell"))).constData(), 0777), 0);
  EXPECT_EQ(PrivateTempFolder(), P(QStringLiteral("run/arkwell/")));
  EXPECT_EQ(ModeOf(P(QStringLiteral("run/arkwell"))), 0700u);

  // A link planted at the folder's name leads elsewhere: the cache folder is used.
  ASSERT_TRUE(QDir(P(QStringLiteral("run/arkwell"))).removeRecursively());
  ASSERT_TRUE(QDir().mkpath(P(QStringLiteral("shared"))));
  ASSERT_TRUE(QFile::link(P(QStringLiteral("shared")), P(QStringLiteral("run/arkwell"))));
  EXPECT_EQ(PrivateTempFolder(), P(QStringLiteral("cache/arkwell/")));

  // Nothing usable at all: no folder and the reason.
  ASSERT_TRUE(QFile(P(QStringLiteral("cache"))).remove() ||
              QDir(P(QStringLiteral("cache"))).removeRecursively());
  {
    QFile blocker(P(QStringLiteral("cache")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  int error = 0;
  EXPECT_EQ(PrivateTempFolder(&error), QString());
  EXPECT_NE(error, 0);
}

TEST_F(TempFolderTest, PrivateFileIsCreatedExclusivelyWith0600) {
  const QByteArray initial("PK\x05\x06", 4);
  int error = 0;
  const QString path = P(QStringLiteral("Task.zip"));
  const mode_t previous = ::umask(0);  // the mode must not depend on the umask
  EXPECT_EQ(PreparePrivateFile(path, initial, error), TPrivateFileState::Created);
  ::umask(previous);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(Read(path), initial);

  // Left by an earlier run of this user: kept as it is, mode narrowed.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
  EXPECT_EQ(PreparePrivateFile(path, QByteArray("other"), error), TPrivateFileState::Kept);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(Read(path), initial);
}

TEST_F(TempFolderTest, WhatSomeoneElsePlantedIsRefusedAndLeftAlone) {
  const QString victim = P(QStringLiteral("victim.txt"));
  {
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the user's own file");
  }
  int error = 0;
  // A link to a file of the user's: never written through.
  const QString link = P(QStringLiteral("Link.zip"));
  ASSERT_TRUE(QFile::link(victim, link));
  EXPECT_EQ(PreparePrivateFile(link, QByteArray("archive"), error), TPrivateFileState::Refused);
  EXPECT_EQ(Read(victim), QByteArray("the user's own file"));
  // A link that leads nowhere: the target is not created.
  const QString dangling = P(QStringLiteral("Dangling.zip"));
  ASSERT_TRUE(QFile::link(P(QStringLiteral("made-by-link")), dangling));
  EXPECT_EQ(PreparePrivateFile(dangling, QByteArray("archive"), error), TPrivateFileState::Refused);
  EXPECT_FALSE(QFile::exists(P(QStringLiteral("made-by-link"))));
  // A second name of a file (a hard link) and a folder.
  const QString hard = P(QStringLiteral("Hard.zip"));
  ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(hard).constData()), 0);
  EXPECT_EQ(PreparePrivateFile(hard, QByteArray("archive"), error), TPrivateFileState::Refused);
  ASSERT_TRUE(QDir().mkpath(P(QStringLiteral("Folder.zip"))));
  EXPECT_EQ(PreparePrivateFile(P(QStringLiteral("Folder.zip")), QByteArray("archive"), error),
            TPrivateFileState::Refused);
  // Another user's file (possible to set up only with the right to give files away).
  const QString foreign = P(QStringLiteral("Foreign.zip"));
  {
    QFile file(foreign);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("planted");
  }
  if (::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0) {
    EXPECT_EQ(PreparePrivateFile(foreign, QByteArray("archive"), error),
              TPrivateFileState::Refused);
    EXPECT_EQ(Read(foreign), QByteArray("planted"));
  }
  // A folder that cannot be written: creation fails with the reason.
  EXPECT_EQ(PreparePrivateFile(P(QStringLiteral("missing/Task.zip")), QByteArray("archive"), error),
            TPrivateFileState::Failed);
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
