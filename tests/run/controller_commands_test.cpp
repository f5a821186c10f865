// The controller, scheduler and runner together where a run meets the rest
// of the program: commands that ask and then act, closing the program during
// a run, a password this user cannot open.

#include "run_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "platform/credential_protection.h"
#include "platform/stored_text.h"
#include "store/task_store.h"

namespace {

class ControllerCommandsTest : public RunFixture {
 protected:
  // A daily task whose time is not reached in these tests.
  void AddDaily(const QString& name) {
    TBackupTask task = Task(name, 0, {Path(QStringLiteral("src/") + name + QStringLiteral(".txt"))},
                            {QStringLiteral("-")}, Path(QStringLiteral("out")));
    task.Type = 1;
    task.EveryDay = QStringLiteral("12:00:00");
    AddTask(task);
  }
};

TEST_F(ControllerCommandsTest, DeleteAnsweredAfterAMidnightReloadDeletesTheChosenTask) {
  AddDaily(QStringLiteral("Первое"));
  AddDaily(QStringLiteral("Второе"));
  Clock.Set(QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59)));
  Controller->ReloadTaskList();
  Controller->SelectRow(RowOf(QStringLiteral("Второе")));

  // While the question is open the day changes: the reload selects row 0.
  View.WhileAsking = [&] {
    Clock.Set(QDateTime(QDate(2026, 12, 15), QTime(0, 0, 0)));
    Controller->Tick();
    ASSERT_EQ(Controller->SelectedRow, RowOf(QStringLiteral("Первое")));
  };
  Controller->DeleteSelectedTask();

  const QStringList sections = Controller->Store().ReadSectionNames();
  EXPECT_TRUE(sections.contains(QStringLiteral("Первое")));
  EXPECT_TRUE(sections.contains(QStringLiteral("FilesПервое")));
  EXPECT_FALSE(sections.contains(QStringLiteral("Второе")));
  EXPECT_FALSE(sections.contains(QStringLiteral("FilesВторое")));
  EXPECT_FALSE(sections.contains(QStringLiteral("MaskВторое")));
  ASSERT_EQ(Controller->TaskRows.size(), 1);
  EXPECT_EQ(Controller->TaskRows[0].Name(), QStringLiteral("Первое"));
}

TEST_F(ControllerCommandsTest, ClosingDuringABuildStopsItAndStartsNothingElse) {
  WriteSettings([](TAppSettings& s) { s.LogSave = true; });
  Controller->LoadSettings();
  MakeFile(QStringLiteral("src/a.txt"), QByteArray(300000, 'a'));
  MakeFile(QStringLiteral("src/b.txt"), QByteArray(300000, 'b'));
  AddTask(Task(QStringLiteral("Долгое"), 0,
               {Path(QStringLiteral("src/a.txt")), Path(QStringLiteral("src/b.txt"))},
               {QStringLiteral("-"), QStringLiteral("-")}, Path(QStringLiteral("out"))));
  AddTask(Task(QStringLiteral("Следующее"), 0, {Path(QStringLiteral("src/b.txt"))},
               {QStringLiteral("-")}, Path(QStringLiteral("out"))));
  QDir().mkpath(Path(QStringLiteral("out")));
  const QString baseBefore = BaseDatText();

  // The user closes the window while the first file is being added; a
  // run-now of another task is waiting.
  View.OnSelectFileRow = [&](int row) {
    if (row != 0) return;
    Controller->SelectRow(RowOf(QStringLiteral("Следующее")));
    Controller->RunSelectedNow();
    ASSERT_EQ(Controller->Runs().WaitingRuns(), QStringList{QStringLiteral("Следующее")});
    Controller->Shutdown();
    EXPECT_FALSE(QFile::exists(DataFolder() + QStringLiteral("Log.txt")))
        << "saved only after the run has said why it stopped";
  };
  RunNow(QStringLiteral("Долгое"));

  EXPECT_FALSE(Runner->RunUnderWay());
  EXPECT_EQ(LogMessages().last(), QStringLiteral(" -> Задание \"Долгое\" прервано: программа закрывается"));
  EXPECT_FALSE(LogMessages().contains(QStringLiteral(" -> Выполняю задание \"Следующее\"")));
  EXPECT_EQ(BaseDatText(), baseBefore) << "nothing is marked done";
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("out/Следующее.zip"))));

  // A tick still queued in the event loop changes nothing.
  Clock.Set(QDateTime(QDate(2030, 1, 1), QTime(10, 0, 0)));
  Controller->Tick();
  EXPECT_EQ(BaseDatText(), baseBefore);

  Controller->FinishShutdown();
  QFile log(DataFolder() + QStringLiteral("Log.txt"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(DecodeStoredText(log.readAll())
                  .endsWith(QStringLiteral(" -> Задание \"Долгое\" прервано: программа закрывается\r\n")));
}

// A crash loses at most a minute of the log: Log.txt is written when a run
// ends and a minute after a line it does not hold yet.
TEST_F(ControllerCommandsTest, LogTxtIsSavedWhenARunEndsAndAMinuteAfterANewLine) {
  const QString logFile = DataFolder() + QStringLiteral("Log.txt");
  const auto saved = [&] {
    QFile file(logFile);
    return file.open(QIODevice::ReadOnly) ? DecodeStoredText(file.readAll()) : QString();
  };
  WriteSettings([](TAppSettings& s) { s.LogSave = true; });
  Controller->LoadSettings();
  Controller->Log.Add(QStringLiteral(" -> первая"));
  Clock.Set(QDateTime(QDate(2026, 12, 14), QTime(9, 0, 59)));
  Controller->Tick();
  EXPECT_FALSE(QFile::exists(logFile)) << "not before the minute is out";
  Clock.Set(QDateTime(QDate(2026, 12, 14), QTime(9, 1, 0)));
  Controller->Tick();
  EXPECT_TRUE(saved().endsWith(QStringLiteral("09:00:00 -> первая\r\n"))) << saved().toStdString();

  Controller->Log.Add(QStringLiteral(" -> вторая"));
  EXPECT_FALSE(saved().contains(QStringLiteral("вторая"))) << "a new line waits for its minute";
  MakeFile(QStringLiteral("src/a.txt"), "a");
  AddTask(Task(QStringLiteral("Сразу"), 0, {Path(QStringLiteral("src/a.txt"))}, {QStringLiteral("-")},
               Path(QStringLiteral("out"))));
  QDir().mkpath(Path(QStringLiteral("out")));
  RunNow(QStringLiteral("Сразу"));
  QString expected;
  for (const QString& line : Controller->Log.Lines()) expected += line + QStringLiteral("\r\n");
  EXPECT_EQ(saved(), expected) << "the whole log, in its format, once the run has ended";
}

TEST_F(ControllerCommandsTest, AnArchivePasswordSealedWithAnotherKeyIsNamedAsTheCause) {
  MakeFile(QStringLiteral("src/a.txt"), "a");
  TBackupTask task = Task(QStringLiteral("Тайное"), 0, {Path(QStringLiteral("src/a.txt"))},
                          {QStringLiteral("-")}, Path(QStringLiteral("out")));
  task.Password = QStringLiteral("секрет");
  AddTask(task);
  QDir().mkpath(Path(QStringLiteral("out")));

  // Another user's key (or a lost one replaced by a new key).
  const QByteArray ownConfig = qgetenv("XDG_CONFIG_HOME");
  QDir().mkpath(Path(QStringLiteral("other-config")));
  qputenv("XDG_CONFIG_HOME", Path(QStringLiteral("other-config")).toUtf8());
  ProtectSecret(QStringLiteral("makes a key of its own"));
  RunNow(QStringLiteral("Тайное"));
  qputenv("XDG_CONFIG_HOME", ownConfig);

  const QString last = RunMessages().last();
  EXPECT_TRUE(last.startsWith(QStringLiteral(" -> Архив \"Тайное\" не создан: пароль архива")))
      << last.toStdString();
  EXPECT_TRUE(last.contains(QStringLiteral("не открывается ключом этого пользователя")))
      << last.toStdString();
  EXPECT_FALSE(last.contains(QStringLiteral("Base.dat"))) << last.toStdString();
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("out/Тайное.zip"))));
}

}  // namespace
