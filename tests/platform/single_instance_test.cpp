/*
 * Checks that a lock taken on a path inside a data folder has one holder at a time, both within
 * this process and against a forked child, and that a lock in another folder is independent of it.
 * It also checks that a folder where the lock file cannot be created still lets exactly one holder
 * through, and that a missing folder yields no lock.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "test_support.h"

namespace {

// Whether a separate process can take the lock while this one runs.
bool OtherProcessAcquires(const std::string& path) {
  // The child exits with status 0 only if it got the lock, and _exit skips the exit handlers it
  // inherited from the parent's test run.
  const pid_t child = ::fork();
  if (child == 0) {
    const TSingleInstanceLock lock(path);
    ::_exit(lock.Acquired() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(SingleInstance, OneHolderPerDataFolder) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral(".arkwell.lock")).toStdString();
  {
    const TSingleInstanceLock first(path);
    ASSERT_TRUE(first.Acquired());
    EXPECT_FALSE(TSingleInstanceLock(path).Acquired());
    EXPECT_FALSE(OtherProcessAcquires(path));

    QTemporaryDir otherFolder;
    EXPECT_TRUE(
        TSingleInstanceLock(otherFolder.filePath(QStringLiteral(".arkwell.lock")).toStdString())
            .Acquired());
  }
  // The first lock's scope has ended by now, so a new process must be able to take the same path.
  EXPECT_TRUE(OtherProcessAcquires(path)) << "released when the holder ends";
}

TEST(SingleInstance, ReadOnlyDataFolderStillAllowsOneInstance) {
  QTemporaryDir dir;
  QString folder = dir.path();
  if (RunningAsRoot()) {
    // Root writes anywhere it has a file system that allows writing; /proc
    // refuses new files even to root.
    folder = QStringLiteral("/proc/self");
  } else {
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  }
  const std::string path = (folder + QStringLiteral("/.arkwell.lock")).toStdString();
  {
    const TSingleInstanceLock first(path);
    EXPECT_TRUE(first.Acquired());
    EXPECT_FALSE(TSingleInstanceLock(path).Acquired());
  }
  // Write access is given back so the temporary folder can be removed afterwards.
  QFile::setPermissions(dir.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(SingleInstance, MissingFolderIsNotAcquired) {
  QTemporaryDir dir;
  EXPECT_FALSE(TSingleInstanceLock(dir.filePath(QStringLiteral("gone/.arkwell.lock")).toStdString())
                   .Acquired());
}
