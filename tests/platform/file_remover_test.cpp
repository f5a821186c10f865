/*
 * Tests TFileRemover: Remove takes a file's name away at once, and the file itself is released by
 * the time the remover is destroyed. The cases cover files up to 40 MiB, symbolic links, named
 * pipes, missing names and folders. Descriptors still held are counted through /proc/self/fd.
 */
#include "platform/file_remover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

namespace {

void WriteFile(const QString& path, qint64 size) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Writes `size` bytes of 'x' in chunks of at most 1 MiB. Size zero leaves an empty file.
  const QByteArray chunk(1 << 20, 'x');
  for (qint64 left = size; left > 0; left -= chunk.size())
    ASSERT_EQ(file.write(chunk.constData(), std::min<qint64>(left, chunk.size())), std::min<qint64>(left, chunk.size()));
}

// Descriptors of this process that still lead to a removed file in `folder`.
int OpenRemovedFilesIn(const QString& folder) {
  int count = 0;
  // Each descriptor appears as a link whose target ends in " (deleted)" once its file's name is
  // gone.
  for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
    const QString target = entry.symLinkTarget();
    if (target.startsWith(folder) && target.endsWith(QStringLiteral(" (deleted)"))) ++count;
  }
  return count;
}

}  // namespace

TEST(FileRemover, NameGoesAtOnceAndEveryFileIsReleasedByTheEnd) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The canonical path is used so it matches the resolved targets listed under /proc.
  const QString folder = QFileInfo(dir.path()).canonicalFilePath();
  auto remover = std::make_unique<TFileRemover>();
  // Sizes are 0, 5000, 40 MiB and 20 MiB, so both empty files and ones many chunks long are
  // covered.
  for (const qint64 size : {qint64{0}, qint64{5000}, qint64{40} << 20, qint64{20} << 20}) {
    const QString path = folder + QStringLiteral("/Архив %1.zip").arg(size);
    WriteFile(path, size);
    EXPECT_TRUE(remover->Remove(path)) << size;
    EXPECT_FALSE(QFileInfo::exists(path)) << size;
  }
  // Destroying the remover must close every descriptor it still held.
  remover.reset();
  EXPECT_EQ(OpenRemovedFilesIn(folder), 0);
}

TEST(FileRemover, LinksPipesAndMissingNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString target = dir.filePath(QStringLiteral("target"));
  WriteFile(target, 20 << 20);
  const QString link = dir.filePath(QStringLiteral("link.zip"));
  ASSERT_TRUE(QFile::link(target, link));
  const QString pipe = dir.filePath(QStringLiteral("pipe.zip"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

  TFileRemover remover;
  EXPECT_TRUE(remover.Remove(link));  // the link goes, the file it leads to stays
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_EQ(QFileInfo(target).size(), 20 << 20);
  EXPECT_TRUE(remover.Remove(pipe));  // opened without waiting for a writer
  EXPECT_FALSE(QFileInfo::exists(pipe));
  // errno is cleared first, so ENOENT afterwards must come from the failed Remove.
  errno = 0;
  EXPECT_FALSE(remover.Remove(dir.filePath(QStringLiteral("missing.zip"))));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(remover.Remove(dir.path()));  // a folder is not removed
  EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}
