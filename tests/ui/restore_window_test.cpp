// The restore window over the real restore runner: a folder task's archive,
// made by Info-ZIP zip, restored by checking files in the tree, into a chosen
// folder and into the files' own folders, taking its turn in the run queue;
// a task that keeps earlier versions, shown and restored as of its first
// run; and a server task whose earlier archives the FTP server keeps,
// each downloaded when chosen and restored from.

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
#include <QProgressBar>
#include <QRandomGenerator>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "core/main_controller.h"
#include "ftp_test_server.h"
#include "fixed_clock.h"
#include "quiet_view.h"
#include "notify/notifier.h"
#include "run/backup_runner.h"
#include "run/restore_runner.h"
#include "platform/stored_text.h"
#include "store/app_settings.h"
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

// The files the window downloaded into the temporary folder.
QStringList FetchedCopies(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("restore-*")}, QDir::Files | QDir::Hidden);
}

bool SetModified(const QString& path, const QDateTime& when) {
  QFile file(path);
  return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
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

  // The settings' server: the FTP server on `port`, its folder "backups",
  // `keep` earlier archives kept; temporary files in Root/tmp.
  void UseFtpServer(int port, int keep) {
    TAppSettings settings;
    settings.SoundOn = false;
    settings.EmailOn = false;
    settings.FtpHost = "127.0.0.1";
    settings.FtpPort = QString::number(port);
    settings.FtpUser = "arkwell";
    settings.FtpPassword = FtpPassword;
    settings.FtpPath = "backups";
    settings.FtpPassive = true;
    settings.FtpKeepRemote = keep;
    ASSERT_TRUE(TSettingsStore(Paths.SettingsIni()).SaveSettings(settings));
    // "General" is never written by the program; the test puts TempDir there.
    QFile ini(Paths.SettingsIni());
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write(EncodeStoredText("[General]\r\nTempDir=" + TempFolder() + "\r\n"));
    ini.close();
    ASSERT_TRUE(QDir().mkpath(TempFolder()));
    Controller.LoadSettings();
    ASSERT_EQ(Controller.Settings.TempDir, TempFolder());
  }

  QString TempFolder() const { return Root.path() + "/tmp/"; }

  // Runs the named task as "Выполнить сейчас!" does and waits for its end.
  void RunTaskNow(const QString& name) {
    Controller.ReloadTaskList();
    int row = -1;
    for (int i = 0; i < Controller.TaskRows.size(); ++i)
      if (Controller.TaskRows[i].Name() == name) row = i;
    ASSERT_GE(row, 0);
    Controller.SelectRow(row);
    Controller.RunSelectedNow();
    QTRY_VERIFY_WITH_TIMEOUT(!Controller.Runs().RunInProgress(), 30000);
  }

  const QString FtpPassword = "Ftp-Pa55-word";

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
    RunTaskNow("Versions");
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

TEST_F(RestoreWindowTest, AServerTaskOffersTheArchivesTheServerKeepsAndRestoresFromTheChosenOne) {
  // An FTP task that keeps two earlier archives, run twice by the real
  // backup runner: between the runs one file changes and one is added.
  ASSERT_TRUE(QDir().mkpath(Root.path() + "/ftp/backups"));
  TFtpTestServer server({Root.path() + "/ftp", "arkwell", FtpPassword, 0, QString()});
  ASSERT_NE(server.Port(), 0) << server.StartError().toStdString();
  UseFtpServer(server.Port(), 2);
  TNotifier notifier(Controller);
  TBackupRunner backups(Controller, notifier);
  Controller.SetRunner(&backups);
  const QString docs = Root.path() + "/ssrc/docs";
  const QByteArray first = QByteArray("первая редакция\n").repeated(50);
  Write(docs + "/a.txt", first, 1700000000);
  Write(docs + "/b.txt", QByteArray(5000, 'b'), 1700000000);
  TBackupTask task;
  task.Name = "Server";
  task.Date = "14.12.2026";
  task.Time = "18:30:00";
  task.TypeOutput = 2;
  task.Files = {docs};
  task.Masks = {"*.*"};
  task.Password = "пароль задания";
  TTaskStore(Paths.BaseDat()).AddTask(task);
  const QString remote = Root.path() + "/ftp/backups/Server.zip";
  // Each run's archive reaches the server at the hour given, as far as the
  // server's file times tell.
  const auto run = [&](int hour) {
    RunTaskNow("Server");
    ASSERT_TRUE(Controller.Log.Lines().join('\n').contains(" -> Загрузка файла завершена"))
        << Controller.Log.Lines().join('\n').toStdString();
    ASSERT_TRUE(SetModified(remote, QDateTime(QDate(2026, 12, 14), QTime(hour, 0, 0))));
  };
  run(10);
  Write(docs + "/a.txt", "вторая редакция, другой длины\n", 1700000500);
  Write(docs + "/new.txt", "добавлен после первого запуска\n", 1700000500);
  run(11);
  ASSERT_TRUE(QFileInfo::exists(Root.path() + "/ftp/backups/Server 2026-12-14 10-00-00.zip"));

  TDialogPrompts prompts = SystemPrompts();
  TRestoreWindow window(Controller, Runner, prompts);
  window.Open("Server");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* status = window.findChild<QLabel*>("archiveStatus");
  QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("Архив: Server.zip"), 30000);
  auto* states = window.findChild<QComboBox*>("stateChoice");
  ASSERT_TRUE(states->isVisible());
  QStringList texts;
  for (int i = 0; i < states->count(); ++i) texts.append(states->itemText(i));
  EXPECT_EQ(texts, QStringList({"последний запуск (14.12.2026 11:00:00)", "14.12.2026 10:00:00"}));
  auto* tree = window.findChild<QTreeWidget*>("archiveTree");
  EXPECT_EQ(FileNames(tree), QStringList({"a.txt", "b.txt", "new.txt"}));
  // One private copy in the temporary folder, readable by this user alone.
  QStringList copies = FetchedCopies(TempFolder());
  ASSERT_EQ(copies.size(), 1) << copies.join(' ').toStdString();
  EXPECT_EQ(QFileInfo(TempFolder() + copies[0]).permissions() & (QFile::ReadGroup | QFile::ReadOther),
            QFileDevice::Permissions());

  // The earlier archive: downloaded in place of the current one.
  QTest::keyClick(states, Qt::Key_Down);
  ASSERT_EQ(states->currentIndex(), 1);
  QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("Архив: Server 2026-12-14 10-00-00.zip"), 30000);
  EXPECT_EQ(FileNames(tree), QStringList({"a.txt", "b.txt"}));
  EXPECT_EQ(FetchedCopies(TempFolder()).size(), 1);
  EXPECT_FALSE(FetchedCopies(TempFolder()).contains(copies[0]));

  // Restored with the task's password, as that run left the files.
  const QString target = Root.path() + "/starget";
  window.findChild<QRadioButton*>("toFolder")->setChecked(true);
  window.findChild<QLineEdit*>("folderField")->setText(target);
  RestoreTwo(window);
  const QString summary = " -> Восстановлено из архива \"Server 2026-12-14 10-00-00.zip\": файлов 2, пропущено 0";
  QTRY_VERIFY_WITH_TIMEOUT(Lines(window).contains(summary.trimmed()), 30000);
  EXPECT_EQ(ReadAll(target + docs + "/a.txt"), first);
  EXPECT_EQ(ReadAll(target + docs + "/b.txt"), QByteArray(5000, 'b'));
  EXPECT_EQ(QDir(target + docs).entryList(QDir::Files | QDir::Hidden), QStringList({"a.txt", "b.txt"}));

  // Back to the last run, then closed: no downloaded copy is left.
  QTest::keyClick(states, Qt::Key_Up);
  QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("Архив: Server.zip"), 30000);
  EXPECT_EQ(FileNames(tree), QStringList({"a.txt", "b.txt", "new.txt"}));
  window.close();
  EXPECT_EQ(FetchedCopies(TempFolder()), QStringList());
  // The server's archives are as they were.
  EXPECT_EQ(QDir(Root.path() + "/ftp/backups").entryList(QDir::Files),
            QStringList({"Server 2026-12-14 10-00-00.zip", "Server.zip"}));
}

TEST_F(RestoreWindowTest, CancelStopsAServerDownloadAndLeavesNoCopy) {
  // A slow server: the download of its 2 MB takes a minute.
  ASSERT_TRUE(QDir().mkpath(Root.path() + "/ftp/backups"));
  QByteArray content(2 * 1024 * 1024, Qt::Uninitialized);
  QRandomGenerator generator(5);
  for (char& b : content) b = char(generator.bounded(256));
  Write(Root.path() + "/ftp/backups/Slow.zip", content, 1700000000);
  TFtpTestServer::TOptions options{Root.path() + "/ftp", "arkwell", FtpPassword, 0, QString()};
  options.SendLimit = 32 * 1024;
  TFtpTestServer server(options);
  ASSERT_NE(server.Port(), 0) << server.StartError().toStdString();
  UseFtpServer(server.Port(), 0);
  TBackupTask task;
  task.Name = "Slow";
  task.Date = "14.12.2026";
  task.Time = "18:30:00";
  task.TypeOutput = 2;
  task.Files = {Source};
  task.Masks = {"*.*"};
  TTaskStore(Paths.BaseDat()).AddTask(task);
  Controller.ReloadTaskList();

  TDialogPrompts prompts = SystemPrompts();
  TRestoreWindow window(Controller, Runner, prompts);
  window.Open("Slow");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* progress = window.findChild<QProgressBar*>("restoreProgress");
  auto* cancel = window.findChild<QPushButton*>("cancelButton");
  QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 0, 30000);
  ASSERT_TRUE(cancel->isEnabled());
  EXPECT_FALSE(window.findChild<QPushButton*>("restoreButton")->isEnabled());
  QTest::mouseClick(cancel, Qt::LeftButton);
  auto* status = window.findChild<QLabel*>("archiveStatus");
  QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("Архив не загружен: загрузка отменена"), 10000);
  EXPECT_FALSE(progress->isVisible());
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_EQ(FetchedCopies(TempFolder()), QStringList());
  EXPECT_EQ(ReadAll(Root.path() + "/ftp/backups/Slow.zip"), content);
  // Only the current archive on the server: no states to choose.
  EXPECT_FALSE(window.findChild<QComboBox*>("stateChoice")->isVisible());
}

}  // namespace
