// Folder tasks with the incremental option, and tasks without it, whose
// archives stay exactly what they were before the option existed.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>
#include <sys/time.h>

#include "archive/zip_archiver.h"
#include "run_fixture.h"
#include "store/task_store.h"
#include "zip_test_support.h"

using arkwell::archive::Tmyclass;
using arkwell::archive::TZACompressionLevel;
using arkwell::archive::TZAStorePathMode;

namespace {

constexpr int64_t kOld = 1'600'000'000;

class IncrementalRunTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out"))));
    for (int i = 0; i < 5; ++i) Put(QStringLiteral("src/docs/f%1.txt").arg(i), QByteArray("file ") + QByteArray::number(i));
    Put(QStringLiteral("src/docs/sub/g.txt"), "in a subfolder");
    Put(QStringLiteral("src/docs/README"), "a file without an extension");
    Put(QStringLiteral("src/docs/.config/settings"), "a dot-folder");
    // Folders made just now would carry no time (see the writer) and be written again.
    SetModifyTime(Path(QStringLiteral("src/docs/sub")).toStdString(), kOld);
    SetModifyTime(Path(QStringLiteral("src/docs/.config")).toStdString(), kOld);
  }

  // A file with an old time, so that it is never taken for one written just now.
  void Put(const QString& relative, const QByteArray& content) {
    MakeFile(relative, content);
    SetModifyTime(Path(relative).toStdString(), kOld);
  }

  TBackupTask DocsTask(const QString& name, const QString& masks = QStringLiteral("*.*")) {
    return Task(name, 0, {Path(QStringLiteral("src/docs"))}, {masks}, Path(QStringLiteral("out")));
  }
  std::string Archive(const QString& name) const {
    return Path(QStringLiteral("out/") + name + QStringLiteral(".zip")).toStdString();
  }
};

TEST_F(IncrementalRunTest, AnIncrementalRunSaysHowManyFilesItLeftAsTheyWereBeforeItsEndLine) {
  TBackupTask task = DocsTask(QStringLiteral("Docs"));
  task.Incremental = true;
  AddTask(task);
  RunNow(QStringLiteral("Docs"));
  // The folders docs/sub and docs/.config count like the files.
  QStringList messages = RunMessages();
  ASSERT_GE(messages.size(), 2);
  EXPECT_EQ(messages[messages.size() - 2], QStringLiteral(" -> Без изменений: 0 файлов"));
  EXPECT_EQ(messages.back(), QStringLiteral(" -> Архив \"Docs\" успешно создан!"));

  Put(QStringLiteral("src/docs/f1.txt"), "file one, edited");
  Put(QStringLiteral("src/docs/new.txt"), "new since the first run");
  SetModifyTime(Path(QStringLiteral("src/docs/sub")).toStdString(), kOld);
  SetModifyTime(Path(QStringLiteral("src/docs/.config")).toStdString(), kOld);
  RunNow(QStringLiteral("Docs"));
  messages = RunMessages();
  ASSERT_GE(messages.size(), 2);
  // f0, f2, f3, f4, README, sub/, sub/g.txt, .config/, .config/settings.
  EXPECT_EQ(messages[messages.size() - 2], QStringLiteral(" -> Без изменений: 9 файлов"));
  const auto entries = ByName(PythonRead(Archive(QStringLiteral("Docs"))));
  const std::string docs = Path(QStringLiteral("src/docs")).mid(1).toStdString();
  EXPECT_EQ(entries.at(docs + "/f1.txt").DataCrc, CrcOf("file one, edited"));
  EXPECT_EQ(entries.at(docs + "/new.txt").DataCrc, CrcOf("new since the first run"));
  EXPECT_EQ(entries.at(docs + "/.config/settings").DataCrc, CrcOf("a dot-folder"));
  ExpectReadersAccept(Archive(QStringLiteral("Docs")));
}

TEST_F(IncrementalRunTest, ArchivesOfTasksThatAreNotIncrementalAreWhatTheyAlwaysWere) {
  // The archive as the writer made it before the options existed, by the
  // steps a run takes; no folder entries (their time is the time of adding).
  const QString docs = Path(QStringLiteral("src/docs"));
  Tmyclass zip;
  zip.SetFileName(Path(QStringLiteral("reference.zip")).toStdString());
  zip.OpenArchive();
  zip.SetCompressionLevel(TZACompressionLevel::clNormal);
  zip.Options.StorePath = TZAStorePathMode::spFullPath;
  zip.SetBaseDir(docs.toStdString());
  zip.AddFiles("*.txt");
  zip.CloseArchive();
  const std::string reference = ReadFile(Path(QStringLiteral("reference.zip")).toStdString());

  TBackupTask absent = DocsTask(QStringLiteral("Absent"), QStringLiteral("txt"));
  TBackupTask off = DocsTask(QStringLiteral("Off"), QStringLiteral("txt"));
  off.Incremental = false;
  off.KeepVersions = 0;
  for (TBackupTask* task : {&absent, &off}) {
    AddTask(*task);
    RunNow(task->Name);
    EXPECT_EQ(ReadFile(Archive(task->Name)), reference) << task->Name.toStdString();
    EXPECT_FALSE(RunMessages().join(QLatin1Char('\n')).contains(QStringLiteral("Без изменений")));
    // The second run writes every file again, as before.
    RunNow(task->Name);
    EXPECT_EQ(ReadFile(Archive(task->Name)), reference) << task->Name.toStdString();
  }
}

}  // namespace
