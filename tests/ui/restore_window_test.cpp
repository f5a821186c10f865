// The restore window over the real restore runner: a folder task's archive,
// made by Info-ZIP zip, restored by checking files in the tree, into a chosen
// folder and into the files' own folders, taking its turn in the run queue.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "core/main_controller.h"
#include "fixed_clock.h"
#include "quiet_view.h"
#include "run/restore_runner.h"
#include "store/task_store.h"
#include "ui/restore_window.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void Write(const QString& path, const QByteArray& bytes, qint64 mtime) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.flush();
  ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(mtime), QFileDevice::FileModificationTime));
}

QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& name) {
  for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
    if ((*it)->text(0) == name) return *it;
  return nullptr;
}

class RestoreWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Root.isValid());
    Paths = Controller.AppPaths();
    ASSERT_TRUE(QDir().mkpath(Paths.DataFolder));
    qputenv("ARKWELL_HOME", Paths.DataFolder.toUtf8());
    qputenv("XDG_CONFIG_HOME", (Root.path() + "/config").toUtf8());
    Source = Root.path() + "/src/docs";
    Write(Source + "/a.txt", "первый файл\n", 1700000000);
    Write(Source + "/b.txt", QByteArray(200000, 'b'), 1700000100);
    Write(Source + "/c.txt", "не отмечен\n", 1700000200);
    const QString out = Root.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(out));
    // Stored as a backup stores a folder: its full path without the leading "/".
    QProcess zip;
    zip.setWorkingDirectory("/");
    zip.start("zip", {"-q", "-r", out + "/Docs.zip", Source.mid(1)});
    ASSERT_TRUE(zip.waitForFinished(30000));
    ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();

    TBackupTask task;
    task.Name = "Docs";
    task.Date = "14.12.2026";
    task.Time = "18:30:00";
    task.OutPutDir = out;
    task.Files = {Root.path() + "/src"};
    task.Masks = {"*.*"};
    TTaskStore(Paths.BaseDat()).AddTask(task);
    Controller.Start();
    Controller.SetRestoreService(&Runner);
    Controller.Runs().SetExecutor(TRunKind::Restore, &Runner);
  }

  // Checks a.txt and b.txt, restores, and waits for the summary.
  void RestoreTwo(TRestoreWindow& window) {
    auto* tree = window.findChild<QTreeWidget*>("archiveTree");
    for (const char* name : {"a.txt", "b.txt"}) {
      QTreeWidgetItem* item = FindItem(tree, name);
      ASSERT_NE(item, nullptr) << name;
      item->setCheckState(0, Qt::Checked);
    }
    QTRY_COMPARE(window.findChild<QLabel*>("checkedTotals")->text().left(19), QString("Отмечено файлов: 2,"));
    window.findChild<QPlainTextEdit*>("restoreLines")->clear();
    QTest::mouseClick(window.findChild<QPushButton*>("restoreButton"), Qt::LeftButton);
  }

  QString Lines(TRestoreWindow& window) { return window.findChild<QPlainTextEdit*>("restoreLines")->toPlainText(); }

  QTemporaryDir Root;
  QString Source;
  TAppPaths Paths;
  TFixedClock Clock{QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3))};
  TQuietView View;
  TMainController Controller{View, Clock, TAppPaths{Root.path() + "/data/"}};
  TRestoreRunner Runner{Controller};
};

TEST_F(RestoreWindowTest, RestoresTwoCheckedFilesIntoAFolderAndIntoTheirOwnFolders) {
  TDialogPrompts prompts = SystemPrompts();
  TRestoreWindow window(Controller, Runner, prompts);
  window.Open("Docs");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.findChild<QComboBox*>("taskChoice")->currentText(), QString("Docs"));
  const QString archive = Root.path() + "/out/Docs.zip";
  EXPECT_EQ(window.findChild<QLabel*>("archiveStatus")->text(), "Архив: " + archive);

  // The filter narrows the tree to the matching names and their folders.
  auto* tree = window.findChild<QTreeWidget*>("archiveTree");
  QTest::keyClicks(window.findChild<QLineEdit*>("findField"), "B.tx");
  QTRY_VERIFY(FindItem(tree, "a.txt")->isHidden());
  EXPECT_FALSE(FindItem(tree, "b.txt")->isHidden());
  EXPECT_FALSE(FindItem(tree, "docs")->isHidden());
  window.findChild<QLineEdit*>("findField")->clear();
  QTRY_VERIFY(!FindItem(tree, "a.txt")->isHidden());

  // Into a folder, while a run is under way: the restore waits for its turn.
  const QString target = Root.path() + "/target";
  window.findChild<QRadioButton*>("toFolder")->setChecked(true);
  window.findChild<QLineEdit*>("folderField")->setText(target);
  Controller.Busy = true;
  RestoreTwo(window);
  EXPECT_TRUE(Lines(window).contains("после завершения текущего задания")) << Lines(window).toStdString();
  QTest::qWait(100);
  EXPECT_FALSE(QFileInfo::exists(target));
  Controller.Busy = false;
  Controller.Runs().StartWaitingRuns();
  // While it restores, no run starts.
  EXPECT_TRUE(Controller.Runs().RunInProgress());
  const QString summary = " -> Восстановлено из архива \"" + archive + "\": файлов 2, пропущено 0";
  QTRY_VERIFY_WITH_TIMEOUT(Lines(window).contains(summary.trimmed()), 30000);
  EXPECT_FALSE(Controller.Runs().RunInProgress());
  const QString copy = target + Source;
  EXPECT_EQ(ReadAll(copy + "/a.txt"), ReadAll(Source + "/a.txt"));
  EXPECT_EQ(ReadAll(copy + "/b.txt"), ReadAll(Source + "/b.txt"));
  EXPECT_EQ(QFileInfo(copy + "/b.txt").lastModified().toSecsSinceEpoch(), 1700000100);
  EXPECT_FALSE(QFileInfo::exists(copy + "/c.txt"));
  EXPECT_TRUE(Controller.Log.Lines().last().endsWith(summary)) << Controller.Log.Lines().last().toStdString();

  // Into their own folders: a lost file comes back, a changed one is kept
  // under "Не заменять" and replaced under "Заменять всегда".
  const QByteArray original = ReadAll(Source + "/b.txt");
  ASSERT_TRUE(QFile::remove(Source + "/a.txt"));
  Write(Source + "/b.txt", "изменён", 1800000000);
  window.findChild<QRadioButton*>("toOriginalFolders")->setChecked(true);
  RestoreTwo(window);
  QTRY_VERIFY_WITH_TIMEOUT(Lines(window).contains("файлов 1, пропущено 1"), 30000);
  EXPECT_EQ(ReadAll(Source + "/a.txt"), QByteArray("первый файл\n"));
  EXPECT_EQ(QFileInfo(Source + "/a.txt").lastModified().toSecsSinceEpoch(), 1700000000);
  EXPECT_EQ(ReadAll(Source + "/b.txt"), QByteArray("изменён"));

  window.findChild<QComboBox*>("overwriteChoice")->setCurrentText("Заменять всегда");
  RestoreTwo(window);
  QTRY_VERIFY_WITH_TIMEOUT(Lines(window).contains("файлов 2, пропущено 0"), 30000);
  EXPECT_EQ(ReadAll(Source + "/b.txt"), original);
  // No temporary file is left beside the restored ones.
  EXPECT_EQ(QDir(Source).entryList(QDir::Files | QDir::Hidden).size(), 3);

  // Kept in the build folder for review.
  window.grab().save(QStringLiteral(ARKWELL_BINARY_DIR "/restore_window.png"));
}

}  // namespace
