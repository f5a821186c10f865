// The restore window over the real restore runner: a folder task's archive,
// made by Info-ZIP zip, restored by checking files in the tree, into a chosen
// folder and into the files' own folders, taking its turn in the run queue;
// and a task that keeps earlier versions, shown and restored as of its first
// run.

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
#include "notify/notifier.h"
#include "run/backup_runner.h"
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

// The names of the tree's files (its leaves).
QStringList FileNames(QTreeWidget* tree) {
  QStringList names;
  for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
    if ((*it)->childCount() == 0) names.append((*it)->text(0));
  names.sort();
  return names;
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

TEST_F(RestoreWindowTest, ShowsAndRestoresTheFilesAsTheyWereAfterAnEarlierRun) {
  // A folder task that keeps versions, run twice by the real backup runner:
  // between the runs one file changes and one is added.
  Controller.Settings.SoundOn = false;
  Controller.Settings.EmailOn = false;
  TNotifier notifier(Controller);
  TBackupRunner backups(Controller, notifier);
  Controller.SetRunner(&backups);
  const QString docs = Root.path() + "/vsrc/docs";
  const QByteArray first = QByteArray("первая редакция\n").repeated(50);
  Write(docs + "/a.txt", first, 1700000000);
  Write(docs + "/b.txt", QByteArray(5000, 'b'), 1700000000);
  ASSERT_TRUE(QDir().mkpath(Root.path() + "/vout"));
  TBackupTask task;
  task.Name = "Versions";
  task.Date = "14.12.2026";
  task.Time = "18:30:00";
  task.OutPutDir = Root.path() + "/vout";
  task.Files = {docs};
  task.Masks = {"*.*"};
  task.Incremental = true;
  task.KeepVersions = 30;
  TTaskStore(Paths.BaseDat()).AddTask(task);
  const auto run = [&](const QTime& at) {
    Clock.Set(QDateTime(QDate(2026, 12, 14), at));
    Controller.ReloadTaskList();
    int row = -1;
    for (int i = 0; i < Controller.TaskRows.size(); ++i)
      if (Controller.TaskRows[i].Name() == "Versions") row = i;
    ASSERT_GE(row, 0);
    Controller.SelectRow(row);
    Controller.RunSelectedNow();
    QTRY_VERIFY_WITH_TIMEOUT(!Controller.Runs().RunInProgress(), 30000);
    ASSERT_TRUE(Controller.Log.Lines().last().endsWith("успешно создан!")) << Controller.Log.Lines().join('\n').toStdString();
  };
  run(QTime(10, 0, 0));
  Write(docs + "/a.txt", "вторая редакция, другой длины\n", 1700000500);
  Write(docs + "/new.txt", "добавлен после первого запуска\n", 1700000500);
  run(QTime(11, 0, 0));

  TDialogPrompts prompts = SystemPrompts();
  TRestoreWindow window(Controller, Runner, prompts);
  window.Open("Versions");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* states = window.findChild<QComboBox*>("stateChoice");
  ASSERT_TRUE(states->isVisible());
  QStringList texts;
  for (int i = 0; i < states->count(); ++i) texts.append(states->itemText(i));
  EXPECT_EQ(texts, QStringList({"последний запуск (14.12.2026 11:00:00)", "14.12.2026 10:00:00"}));
  auto* tree = window.findChild<QTreeWidget*>("archiveTree");
  EXPECT_EQ(FileNames(tree), QStringList({"a.txt", "b.txt", "new.txt"}));

  // As of the first run: the added file is not there, the changed one is as it was.
  QTest::keyClick(states, Qt::Key_Down);
  ASSERT_EQ(states->currentIndex(), 1);
  EXPECT_EQ(FileNames(tree), QStringList({"a.txt", "b.txt"}));
  const QString target = Root.path() + "/vtarget";
  window.findChild<QRadioButton*>("toFolder")->setChecked(true);
  window.findChild<QLineEdit*>("folderField")->setText(target);
  RestoreTwo(window);
  QTRY_VERIFY_WITH_TIMEOUT(Lines(window).contains("файлов 2, пропущено 0"), 30000);
  EXPECT_EQ(ReadAll(target + docs + "/a.txt"), first);
  EXPECT_EQ(ReadAll(target + docs + "/b.txt"), QByteArray(5000, 'b'));
  EXPECT_EQ(QFileInfo(target + docs + "/a.txt").lastModified().toSecsSinceEpoch(), 1700000000);
  EXPECT_EQ(QDir(target + docs).entryList(QDir::Files | QDir::Hidden), QStringList({"a.txt", "b.txt"}));

  // Back to the last run: the added file is shown again.
  QTest::keyClick(states, Qt::Key_Up);
  EXPECT_EQ(FileNames(tree), QStringList({"a.txt", "b.txt", "new.txt"}));
}

}  // namespace
