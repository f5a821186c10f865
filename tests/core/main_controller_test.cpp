/*
 * Drives TMainController through a recording view and a fixed clock, with its data and config
 * folders in temporary directories. Each test checks what the controller builds from Base.dat:
 * task rows in file order, the selected task's entry rows, the wait list, log lines, saved
 * settings and deletion. A task is a plain section plus Files and Mask sections named after it,
 * and a task whose own name holds "Files" is left out. Rows are read only after ReloadTaskList or
 * Start has built them. The view records each question and window change for the checks.
 */
#include "core/main_controller.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "fixed_clock.h"
#include "recording_view.h"

namespace {

// Writes Base.dat as a user inspecting the format would: CP1251 text with
// CR LF line ends, every byte XORed with 0x5A.
void WriteBaseDat(const QString& path, const QString& text) {
  QByteArray bytes;
  ASSERT_TRUE(EncodeCp1251(text, bytes));
  for (char& b : bytes) b = static_cast<char>(b ^ 0x5A);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QString Lines(std::initializer_list<const char*> lines) {
  QString text;
  // Every line gets CR LF, so the text ends with one too.
  for (const char* l : lines) text += QString::fromUtf8(l) + QStringLiteral("\r\n");
  return text;
}

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Home.isValid());
    ASSERT_TRUE(Config.isValid());
    // Both variables point into the temporary config folder, so settings and autostart entries are
    // written there instead of the real user folders.
    qputenv("XDG_CONFIG_HOME", Config.path().toUtf8());
    qputenv("ARKWELL_AUTOSTART_DIR", Config.filePath(QStringLiteral("autostart")).toUtf8());
  }
  // With its trailing slash, file names append directly, as in Data() + "Base.dat".
  QString Data() const { return Home.path() + QStringLiteral("/"); }

  QTemporaryDir Home;
  QTemporaryDir Config;
  TFixedClock Clock{QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3))};  // a Monday
  TRecordingView View;
};

// Holds five task sections: a daily one, a one-off one, one of Type 5, one whose name holds
// "Files", and a weekly one.
const QString ThreeTasks = Lines({
    "[Документы]", "Type=1", "Level=0", "Password=", "Done=Выполнено", "DateDone=14.12.2026",
    "EveryDay=23:00:00", "TypeOutput=0", "OutPutDir=/backup", "",
    "[FilesДокументы]", "1=/home/anna/Документы", "2=/home/anna/отчёт.doc", "Count=2", "",
    "[MaskДокументы]", "1=*.*", "2=-", "",
    "[Разовое]", "Type=0", "Level=1", "Password=", "Done=Не выполнено", "DateDone=",
    "Date=20.12.2026", "Time=07:30:00", "TypeOutput=2", "OutPutDir=", "",
    "[FilesРазовое]", "1=/srv/site", "Count=1", "",
    "[MaskРазовое]", "1=*.php,*.html", "",
    "[Странное]", "Type=5", "Done=Не выполнено", "",
    "[Мои Files]", "Type=1", "Done=Не выполнено", "",
    "[Еженедельное]", "Type=2", "Done=Выполнено", "DateDone=07.12.2026", "EveryWeek=1",
    "TimeWeek=10:00:00", "TypeOutput=0", "",
});

}  // namespace

TEST_F(ControllerTest, ReloadListsTasksInFileOrderWithKindTimeAndStatus) {
  WriteBaseDat(Data() + QStringLiteral("Base.dat"), ThreeTasks);
  TMainController c(View, Clock, TAppPaths{Data()});
  c.ReloadTaskList();

  // The Type 5 task shows only its name, and the task named with "Files" has no row. The weekly
  // task, stored as done, shows as not done under this clock.
  const QVector<QStringList> expected = {
      {"Документы", "Ежедневно", "23:00:00", "Выполнено"},
      {"Разовое", "Один раз", "20.12.2026 07:30:00", "Не выполнено"},
      {"Странное"},
      {"Еженедельное", "Еженедельно", "10:00:00", "Не выполнено"},
  };
  ASSERT_EQ(c.TaskRows.size(), expected.size());
  for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(c.TaskRows[i].Cells, expected[i]) << i;

  // The first task's entries are listed and its row selected.
  EXPECT_EQ(c.SelectedRow, 0);
  EXPECT_EQ(View.SelectedTaskRow, 0);
  // Count=2 gives two entry rows for the first task.
  ASSERT_EQ(c.FileRows.size(), 2);
  EXPECT_EQ(c.FileRows[0].Path, QStringLiteral("/home/anna/Документы"));
  EXPECT_TRUE(c.FileRows[0].IsFolder);
  EXPECT_FALSE(c.FileRows[1].IsFolder);
  EXPECT_EQ(c.FileRows[1].Status, QStringLiteral("Обработано"));

  // Only sections whose stored "Done" is exactly "Не выполнено", never the
  // entry or mask sections.
  EXPECT_EQ(c.WaitList, (QStringList{"Разовое", "Странное"}));
  // Weekday is 1 for the clock's day.
  EXPECT_EQ(c.Weekday, 1);
}

TEST_F(ControllerTest, SelectingARowShowsThatTasksEntries) {
  WriteBaseDat(Data() + QStringLiteral("Base.dat"), ThreeTasks);
  TMainController c(View, Clock, TAppPaths{Data()});
  c.ReloadTaskList();
  c.SelectRow(1);
  EXPECT_EQ(c.CurrentTaskName, QStringLiteral("Разовое"));
  ASSERT_EQ(c.FileRows.size(), 1);
  EXPECT_EQ(c.FileRows[0].Path, QStringLiteral("/srv/site"));
  EXPECT_EQ(c.FileRows[0].Status, QStringLiteral("Не обработано"));
}

TEST_F(ControllerTest, BadBaseDatGivesEmptyListsAndNoCrash) {
  const QString base = Data() + QStringLiteral("Base.dat");
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  // Each case leaves Base.dat missing, unreadable or damaged: fixed pseudo-random bytes, text cut
  // after 37 characters, a folder in its place, or a Count far above the lines present.
  const Case cases[] = {
      {"missing", [] {}},
      {"random bytes",
       [&] {
         QFile f(base);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         QByteArray junk(4096, '\0');
         for (int i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7919 + 13) % 251);
         f.write(junk);
       }},
      {"truncated", [&] { WriteBaseDat(base, ThreeTasks.left(37)); }},
      {"folder", [&] { ASSERT_TRUE(QDir().mkpath(base)); }},
      {"huge count",
       [&] { WriteBaseDat(base, Lines({"[A]", "Type=1", "", "[FilesA]", "Count=2000000000", ""})); }},
  };
  for (const Case& c : cases) {
    // Both removals are needed because the folder case leaves a directory that QFile::remove does
    // not delete.
    QFile::remove(base);
    QDir(base).removeRecursively();
    c.make();
    TMainController controller(View, Clock, TAppPaths{Data()});
    controller.ReloadTaskList();
    // ShowTaskFiles is called directly as well, so the entry listing runs in every case.
    controller.ShowTaskFiles();
    // A damaged "Count" lists at most as many rows as the section has lines.
    EXPECT_LE(controller.FileRows.size(), 1) << c.name;
    // Any row that does appear has a name.
    for (const TTaskRow& row : controller.TaskRows) EXPECT_FALSE(row.Name().isEmpty()) << c.name;
  }
}

TEST_F(ControllerTest, FirstStartWithNothingAddsTheStartLineAndTheTempFolder) {
  TMainController c(View, Clock, TAppPaths{Data()});
  c.Start();
  // Without Base.dat there are no rows, and the start line is the only log line.
  EXPECT_TRUE(c.TaskRows.isEmpty());
  EXPECT_TRUE(c.FileRows.isEmpty());
  ASSERT_EQ(c.Log.Lines().size(), 1);
  EXPECT_EQ(c.Log.Lines()[0], QStringLiteral("14.12.2026 09:05:03 -> Программа запущена"));
  // Default settings on a first start.
  EXPECT_TRUE(c.Settings.TempDir.endsWith(QLatin1Char('/')));
  EXPECT_TRUE(c.Settings.ShowToolbar);
  EXPECT_TRUE(c.Settings.ShowLog);
}

TEST_F(ControllerTest, SavedLogComesBackOnlyWhenLogSavingIsOn) {
  for (const bool logSave : {true, false}) {
    // A fresh data folder per pass, so the first pass's Log.txt cannot reach the second.
    QTemporaryDir home;
    const QString data = home.path() + QStringLiteral("/");
    {
      // The block ends first's lifetime before the file check and before second starts.
      TMainController first(View, Clock, TAppPaths{data});
      first.Start();
      first.Settings.LogSave = logSave;
      first.Log.Add(QStringLiteral(" -> Выполняю задание \"A\""));
      first.Shutdown();
    }
    EXPECT_EQ(QFile::exists(data + QStringLiteral("Log.txt")), logSave);

    Clock.Set(QDateTime(QDate(2026, 12, 15), QTime(8, 0, 0)));
    TMainController second(View, Clock, TAppPaths{data});
    second.Start();
    if (logSave) {
      // Three lines: first's start line and its added line, read back from Log.txt, then second's
      // own start line stamped with the new clock time.
      ASSERT_EQ(second.Log.Lines().size(), 3);
      EXPECT_EQ(second.Log.Lines()[0], QStringLiteral("14.12.2026 09:05:03 -> Программа запущена"));
      EXPECT_EQ(second.Log.Lines()[2], QStringLiteral("15.12.2026 08:00:00 -> Программа запущена"));
    } else {
      EXPECT_EQ(second.Log.Lines().size(), 1);
    }
    // Resets the shared fixture clock so the next pass starts from the same time.
    Clock.Set(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)));
  }
}

TEST_F(ControllerTest, DeleteAsksAndRemovesAllThreeSectionsOnlyOnYes) {
  const QString base = Data() + QStringLiteral("Base.dat");
  WriteBaseDat(base, ThreeTasks);
  QFile f(base);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray before = f.readAll();
  f.close();

  TMainController c(View, Clock, TAppPaths{Data()});
  c.ReloadTaskList();
  // The view returns Answer to the question, and false means No.
  View.Answer = false;
  c.DeleteSelectedTask();
  ASSERT_EQ(View.Questions.size(), 1);
  // The question names the task it is about.
  EXPECT_EQ(View.Questions[0], QStringLiteral("Удалить задание \"Документы\"?"));
  EXPECT_EQ(View.QuestionTitles[0], QStringLiteral("Arkwell"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // After No, Base.dat is byte for byte as it was.
  EXPECT_EQ(f.readAll(), before);
  f.close();

  View.Answer = true;
  c.DeleteSelectedTask();
  const QStringList sections = c.Store().ReadSectionNames();
  EXPECT_FALSE(sections.contains(QStringLiteral("Документы")));
  EXPECT_FALSE(sections.contains(QStringLiteral("FilesДокументы")));
  EXPECT_FALSE(sections.contains(QStringLiteral("MaskДокументы")));
  // Only the deleted task's sections go, and the other tasks' sections stay.
  EXPECT_TRUE(sections.contains(QStringLiteral("FilesРазовое")));
  ASSERT_FALSE(c.TaskRows.isEmpty());
  EXPECT_EQ(c.TaskRows[0].Name(), QStringLiteral("Разовое"));
  // After the reload the remaining first task's entries are shown.
  ASSERT_EQ(c.FileRows.size(), 1);
  EXPECT_EQ(c.FileRows[0].Path, QStringLiteral("/srv/site"));
}

TEST_F(ControllerTest, ATaskNamedWithFilesFirstInTheFileHidesNothingElse) {
  // Written by hand or by an older version: the first section's name holds
  // "Files", so it reads as an entry section before any task.
  WriteBaseDat(Data() + QStringLiteral("Base.dat"),
               Lines({"[Мои Files]", "Type=1", "Done=Не выполнено", "EveryDay=07:00:00", "",
                      "[FilesМои Files]", "1=/home/anna/x", "Count=1", "",
                      "[MaskМои Files]", "1=*.*", "",
                      "[Почта]", "Type=1", "Done=Не выполнено", "DateDone=", "EveryDay=08:00:00",
                      "TypeOutput=0", "",
                      "[FilesПочта]", "1=/home/anna/Mail", "Count=1", "",
                      "[MaskПочта]", "1=*.*", ""}) + ThreeTasks);
  // The hand-written sections come before ThreeTasks, so sections named "Мои Files" appear twice
  // in the file.
  TMainController c(View, Clock, TAppPaths{Data()});
  c.ReloadTaskList();
  // Rebuilding twice checks that the left-out task is logged once, not once per rebuild.
  c.ReloadTaskList();

  QStringList names;
  for (const TTaskRow& row : c.TaskRows) names.append(row.Name());
  // Every "Мои Files" section is left out, and the rest keep their file order.
  EXPECT_EQ(names, (QStringList{QStringLiteral("Почта"), QStringLiteral("Документы"),
                                QStringLiteral("Разовое"), QStringLiteral("Странное"),
                                QStringLiteral("Еженедельное")}));
  EXPECT_TRUE(c.WaitList.contains(QStringLiteral("Почта")));
  EXPECT_FALSE(c.WaitList.contains(QStringLiteral("Мои Files")));
  ASSERT_EQ(c.FileRows.size(), 1);
  EXPECT_EQ(c.FileRows[0].Path, QStringLiteral("/home/anna/Mail"));
  // The first listed task is selected, so its single entry is shown.
  EXPECT_EQ(c.SelectedRow, 0);
  // One line names each task left out, however often the list is rebuilt.
  const QStringList lines = c.Log.Lines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(
      " -> Задание \"Мои Files\" не показано и не выполняется: его имя содержит \"Files\" или "
      "\"Mask\"")));
}

TEST_F(ControllerTest, ShowTaskFilesEmptiesTheListWhenBaseDatCannotBeRead) {
  WriteBaseDat(Data() + QStringLiteral("Base.dat"), ThreeTasks);
  TMainController c(View, Clock, TAppPaths{Data()});
  c.ReloadTaskList();
  ASSERT_FALSE(c.FileRows.isEmpty());
  // A folder in Base.dat's place makes every later read fail.
  ASSERT_TRUE(QFile::remove(Data() + QStringLiteral("Base.dat")));
  ASSERT_TRUE(QDir().mkdir(Data() + QStringLiteral("Base.dat")));
  // The row is still selected and named, but the entry list must be emptied, not left holding row
  // 0's entries.
  c.SelectRow(1);
  EXPECT_EQ(c.CurrentTaskName, QStringLiteral("Разовое"));
  EXPECT_TRUE(c.FileRows.isEmpty()) << "no other task's entries under this row";
}

TEST_F(ControllerTest, ViewTogglesFlipSaveAndReachTheWindow) {
  TMainController c(View, Clock, TAppPaths{Data()});
  c.Start();
  // Hides the log panel and saves the setting, which the restarted controller reads back.
  c.ToggleLogPanel();
  EXPECT_FALSE(View.LogShown);
  TMainController restarted(View, Clock, TAppPaths{Data()});
  restarted.Start();
  EXPECT_FALSE(restarted.Settings.ShowLog);
  // The log toggle leaves the toolbar setting as it was.
  EXPECT_TRUE(restarted.Settings.ShowToolbar);

  c.HideToTray();
  EXPECT_TRUE(View.Hidden);
  // Each ToggleWindow call flips the hidden state, keeping WindowHidden and the view in step.
  c.ToggleWindow();
  EXPECT_FALSE(View.Hidden);
  EXPECT_FALSE(c.WindowHidden);
  c.ToggleWindow();
  EXPECT_TRUE(View.Hidden);
}
