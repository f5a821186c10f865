#include "platform/data_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "test_support.h"

TEST(DataFolder, FollowsArkwellHome) {
  QTemporaryDir dir;
  {
    const TScopedEnv home("ARKWELL_HOME", dir.path());
    EXPECT_EQ(DataFolder(), dir.path() + QLatin1Char('/'));
    EXPECT_EQ(DataFilePath(QStringLiteral("Base.dat")), dir.path() + QStringLiteral("/Base.dat"));
  }
  {
    const TScopedEnv home("ARKWELL_HOME", dir.path() + QLatin1Char('/'));
    EXPECT_EQ(DataFolder(), dir.path() + QLatin1Char('/'));
  }
}

TEST(DataFolder, DefaultsToTheExecutablesFolder) {
  const TScopedEnv home("ARKWELL_HOME", QString());
  const QFileInfo executable(ExecutablePath());
  EXPECT_EQ(executable.fileName(), QStringLiteral("platform_tests"));
  EXPECT_EQ(DataFolder(), executable.absolutePath() + QLatin1Char('/'));
}

TEST(DataFolder, TempFolderEndsWithSeparator) {
  QTemporaryDir dir;
  const TScopedEnv tmp("TMPDIR", dir.path());
  EXPECT_EQ(SystemTempFolder(), dir.path() + QLatin1Char('/'));
}
