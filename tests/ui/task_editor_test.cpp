/*
 * Exercises the task editor dialog end to end through its named child widgets, against a scripted
 * test world whose chooser answers, message-box record, recorder list and task store stand in for
 * user input and disk. A fixture owns one world, one watchdog and one editor, and each test drives
 * the editor by filling fields and clicking buttons. It then checks the boxes the script recorded,
 * the editor's visibility and result, the task list rows, and the exact text or parsed tasks in
 * Base.dat. The mask dialog runs modally, so its answer is queued on the event loop before the
 * click that opens it.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

#include "dialog_test_support.h"
#include "platform/credential_protection.h"
#include "store/task_store.h"
#include "ui/app_icons.h"
#include "ui/dialog_header.h"
#include "ui/mask_dialog.h"
#include "ui/task_editor.h"
#include "widget_lookup.h"

namespace {

// Title expected on the editor window and on every message box it raises.
const QString Arkwell = QStringLiteral("Arkwell");

class TaskEditorTest : public ::testing::Test {
 protected:
  // World is declared before Editor, so it is built first and its controller and prompts exist
  // when the editor's constructor receives them; reordering the members would hand the editor
  // unbuilt objects.
  TaskEditorTest() : Editor(*World.Controller, World.Script.Prompts()) {}

  // Tests call this repeatedly on the same editor, relying on PrepareCreate to put every field
  // back to its create-mode defaults; show() is needed because the visibility checks only hold for
  // a shown dialog.
  void OpenCreate() {
    Editor.PrepareCreate();
    Editor.show();
  }

  template <typename T>
  T* Get(const char* name) {
    // Finds a descendant of the editor by object name, so every widget these tests touch is
    // addressed by its objectName.
    return Child<T>(&Editor, QString::fromLatin1(name));
  }
  QTreeWidget* Entries() { return Get<QTreeWidget>("EntryList"); }
  // Collects one column's text from each top-level row, top to bottom; column 0 holds paths and
  // column 1 masks, as the header test shows.
  QStringList Column(int column) {
    QStringList texts;
    for (int i = 0; i < Entries()->topLevelItemCount(); ++i)
      texts << Entries()->topLevelItem(i)->text(column);
    return texts;
  }
  void Click(const char* name) { Get<QAbstractButton>(name)->click(); }

  // Runs `act` on the mask dialog once it is up; `act` ends by pressing one of
  // its buttons.
  void WhenMaskDialogOpens(std::function<void(TForm3&)> act) {
    // A zero-delay timer fires only once the event loop runs, which happens inside the mask
    // dialog's modal loop started by the following click; so this must be queued before that
    // click. An ASSERT here only returns from the lambda, leaving act unrun.
    QTimer::singleShot(0, &Editor, [this, act] {
      auto* dialog = Editor.findChild<TForm3*>();
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(dialog->isVisible());
      act(*dialog);
    });
  }
  // "Добавить папку" with `folder` chosen and the mask dialog answered by `act`.
  void AddFolder(const QString& folder, std::function<void(TForm3&)> act) {
    // The folder chooser takes scripted answers in queue order, so this answer must be queued
    // before the click that opens the chooser.
    World.Script.FolderAnswers << folder;
    WhenMaskDialogOpens(std::move(act));
    Click("AddFolderButton");
  }
  // Static so it can be passed directly where a std::function taking the mask dialog is expected.
  static void PressOk(TForm3& dialog) { Child<QPushButton>(&dialog, "OkButton")->click(); }

  // A valid folder task in the fields, ready to submit.
  void FillValidTask(const QString& name) {
    Get<QLineEdit>("TaskNameField")->setText(name);
    World.Script.FilesAnswers << QStringList{QStringLiteral("/srv/data/report.txt")};
    Click("AddFilesButton");
    Get<QLineEdit>("FolderField")->setText(QStringLiteral("/srv/backup"));
  }

  // Construction order matters: World, then Watchdog, then Editor, which borrows from World.
  TDialogWorld World;
  TModalWatchdog Watchdog;
  TForm2 Editor;
};

TEST_F(TaskEditorTest, CreateModeStartsFromItsDefaults) {
  // Recorders are set before opening because the recorder list is filled at each opening.
  World.Controller->Recorders = {QStringLiteral("Привод 0"), QStringLiteral("Привод 1")};
  OpenCreate();
  EXPECT_EQ(Editor.windowTitle(), Arkwell);
  // The fixed size also bounds the entry list, which one test has to scroll.
  EXPECT_EQ(Editor.size(), QSize(481, 575));
  EXPECT_EQ(Editor.minimumSize(), Editor.maximumSize()) << "the editor is not resizable";
  EXPECT_EQ(Editor.findChild<TDialogHeader*>()->Heading(), QStringLiteral("Создать новое задание"));
  EXPECT_TRUE(Get<QPushButton>("AddButton")->isVisible());
  EXPECT_EQ(Get<QPushButton>("AddButton")->text(), QStringLiteral("Добавить задание"));
  EXPECT_FALSE(Get<QPushButton>("SaveButton")->isVisible());
  EXPECT_EQ(Get<QLineEdit>("TaskNameField")->text(), QStringLiteral("Новое задание"));
  EXPECT_FALSE(Get<QLineEdit>("TaskNameField")->isReadOnly());
  EXPECT_TRUE(Get<QRadioButton>("KindOnce")->isChecked());
  // This default moment is the one the once-task test treats as now: a task at exactly this second
  // is saved without a question.
  EXPECT_EQ(Get<QDateEdit>("DateField")->date(), QDate(2026, 12, 14));
  EXPECT_EQ(Get<QTimeEdit>("TimeField")->time(), QTime(9, 41, 27));
  EXPECT_EQ(Get<QTimeEdit>("TimeField")->displayFormat(), QStringLiteral("HH:mm:ss"));
  // Weekday and month-day lists start on their first items; seven weekdays and 31 days.
  EXPECT_EQ(Get<QComboBox>("WeekdayList")->currentText(), QStringLiteral("Понедельник"));
  EXPECT_EQ(Get<QComboBox>("WeekdayList")->count(), 7);
  EXPECT_EQ(Get<QComboBox>("MonthDayList")->currentText(), QStringLiteral("1"));
  EXPECT_EQ(Get<QComboBox>("MonthDayList")->count(), 31);
  EXPECT_EQ(Get<QComboBox>("LevelList")->currentText(), QStringLiteral("Обычный"));
  EXPECT_EQ(Get<QLineEdit>("PasswordField")->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(Get<QLineEdit>("PasswordField")->text().isEmpty());
  EXPECT_TRUE(Get<QRadioButton>("DestFolder")->isChecked());
  EXPECT_TRUE(Get<QLineEdit>("FolderField")->text().isEmpty());
  EXPECT_EQ(Entries()->topLevelItemCount(), 0);
  EXPECT_EQ(Entries()->headerItem()->text(0), QStringLiteral("Путь"));
  EXPECT_EQ(Entries()->headerItem()->text(1), QStringLiteral("Маски файлов"));
  EXPECT_EQ(Entries()->selectionMode(), QAbstractItemView::ExtendedSelection);
  // With two recorders the first is selected; with none the index is -1, which a later test sees
  // stored as PrivodName=-1.
  EXPECT_EQ(Get<QComboBox>("RecorderList")->count(), 2);
  EXPECT_EQ(Get<QComboBox>("RecorderList")->currentIndex(), 0);
  EXPECT_EQ(Get<QLabel>("SchedulePrompt")->text(),
            QStringLiteral("Укажите дату и время выполнения задания"));
  EXPECT_TRUE(Get<QDateEdit>("DateField")->isVisible());
  EXPECT_FALSE(Get<QComboBox>("WeekdayList")->isVisible());
  EXPECT_FALSE(Get<QComboBox>("MonthDayList")->isVisible());
}

// Each kind shows its own prompt and only its own extra control, while the time field stays
// visible for every kind.
TEST_F(TaskEditorTest, EachKindShowsItsControls) {
  struct Case {
    const char* Button;
    QString Prompt;
    bool Date, Weekday, MonthDay;
  };
  // KindOnce comes last so the loop ends in the same state the editor opened in.
  const Case cases[] = {
      {"KindDaily", QStringLiteral("Укажите время выполнения задания"), false, false, false},
      {"KindWeekly", QStringLiteral("Укажите день недели и время"), false, true, false},
      {"KindMonthly", QStringLiteral("Укажите день месяца и время"), false, false, true},
      {"KindOnce", QStringLiteral("Укажите дату и время выполнения задания"), true, false, false},
  };
  OpenCreate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Button);
    Click(c.Button);
    EXPECT_EQ(Get<QLabel>("SchedulePrompt")->text(), c.Prompt);
    EXPECT_EQ(Get<QDateEdit>("DateField")->isVisible(), c.Date);
    EXPECT_EQ(Get<QComboBox>("WeekdayList")->isVisible(), c.Weekday);
    EXPECT_EQ(Get<QComboBox>("MonthDayList")->isVisible(), c.MonthDay);
    EXPECT_TRUE(Get<QTimeEdit>("TimeField")->isVisible());
  }
}

// Clicking KindDaily or KindWeekly puts the weekday list back on its first item, while the
// month-day list is reset only by KindMonthly.
TEST_F(TaskEditorTest, ChoosingAKindPutsItsListBackOnTheFirstItem) {
  OpenCreate();
  auto* weekday = Get<QComboBox>("WeekdayList");
  auto* monthDay = Get<QComboBox>("MonthDayList");
  Click("KindWeekly");
  // Index 4 is chosen while weekly is on so the later reset is visible.
  weekday->setCurrentIndex(4);
  Click("KindDaily");
  EXPECT_EQ(weekday->currentIndex(), 0);
  weekday->setCurrentIndex(6);
  Click("KindWeekly");
  EXPECT_EQ(weekday->currentIndex(), 0);
  Click("KindMonthly");
  monthDay->setCurrentIndex(20);
  Click("KindOnce");
  // 20 survives a switch to once, so that switch leaves the month day alone.
  EXPECT_EQ(monthDay->currentIndex(), 20) << "only the monthly kind resets the day of the month";
  Click("KindMonthly");
  EXPECT_EQ(monthDay->currentIndex(), 0);
}

TEST_F(TaskEditorTest, EachCheckShowsItsBoxAndWritesNothing) {
  // A stored task is needed so the duplicate-name case has a name to collide with; its text is
  // snapshotted to prove nothing is written afterwards.
  World.StoreTask(SampleTask(QStringLiteral("Backup"), 1));
  const QString before = World.BaseDatText();
  struct Case {
    const char* Label;
    std::function<void()> Arrange;
    QString Message;
  };
  // The first four cases break one rule each; the last two break several, fixing the order of
  // checks as name, then entries, then folder.
  const Case cases[] = {
      {"empty name", [&] { Get<QLineEdit>("TaskNameField")->clear(); },
       QStringLiteral("Введите имя задания!")},
      {"no entries", [&] { Entries()->clear(); }, QStringLiteral("Добавьте файлы задания!")},
      {"no folder", [&] { Get<QLineEdit>("FolderField")->clear(); },
       QStringLiteral("Выберите папку для сохранения резервных копий!")},
      {"same name in another case",
       [&] { Get<QLineEdit>("TaskNameField")->setText(QStringLiteral("backup")); },
       QStringLiteral("Задание с таким именем уже существует!")},
      {"the empty name comes first",
       [&] {
         Get<QLineEdit>("TaskNameField")->clear();
         Entries()->clear();
         Get<QLineEdit>("FolderField")->clear();
       },
       QStringLiteral("Введите имя задания!")},
      {"entries come before the folder",
       [&] {
         Entries()->clear();
         Get<QLineEdit>("FolderField")->clear();
       },
       QStringLiteral("Добавьте файлы задания!")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // The box record accumulates across clicks, so it is cleared before each case.
    World.Script.Boxes.clear();
    OpenCreate();
    // Starts from a task that would pass, under a name unlike the stored one, so only the case's
    // own change can fail it.
    FillValidTask(QStringLiteral("Другое"));
    c.Arrange();
    Click("AddButton");
    // Exactly one box: a second would mean more than one check fired for one submit. Asserting
    // also guarantees Boxes[0] exists below.
    ASSERT_EQ(World.Script.Boxes.size(), 1);
    EXPECT_EQ(World.Script.Boxes[0].Kind, QStringLiteral("warning"));
    EXPECT_EQ(World.Script.Boxes[0].Title, Arkwell);
    EXPECT_EQ(World.Script.Boxes[0].Text, c.Message);
    EXPECT_TRUE(Editor.isVisible()) << "the editor stays open";
    EXPECT_EQ(World.BaseDatText(), before) << "nothing is written";
  }
}

// Names with leading or trailing spaces, the listed mixed or reserved names, path and drive
// separators, wildcards, quotes, angle brackets, pipes, tabs and the dot names are all refused;
// only the box kind and title are fixed, not its text.
TEST_F(TaskEditorTest, RefusedNamesShowABoxAndWriteNothing) {
  const QString names[] = {QStringLiteral(" Документы"), QStringLiteral("Документы "),
                           QStringLiteral("Мои Files"),  QStringLiteral("Mask"),
                           QStringLiteral("a/b"),        QStringLiteral("a\\b"),
                           QStringLiteral("C:"),         QStringLiteral("*"),
                           QStringLiteral("why?"),       QStringLiteral("\"q\""),
                           QStringLiteral("<a>"),        QStringLiteral("a|b"),
                           QStringLiteral("tab\there"),  QStringLiteral("."),
                           QStringLiteral("..")};
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    World.Script.Boxes.clear();
    OpenCreate();
    FillValidTask(name);
    Click("AddButton");
    ASSERT_EQ(World.Script.Boxes.size(), 1);
    EXPECT_EQ(World.Script.Boxes[0].Kind, QStringLiteral("warning"));
    EXPECT_EQ(World.Script.Boxes[0].Title, Arkwell);
    EXPECT_FALSE(World.Script.Boxes[0].Text.isEmpty());
    // No task was stored before, so a refused name must leave Base.dat not created at all.
    EXPECT_FALSE(World.BaseDatExists());
    EXPECT_TRUE(Editor.isVisible());
  }
}

TEST_F(TaskEditorTest, ValidDailyTaskIsWrittenExactlyAndListed) {
  // The folder is created for real before it is added as an entry.
  const QString docs = World.Folder() + "Docs";
  ASSERT_TRUE(QDir().mkpath(docs));
  OpenCreate();
  Get<QLineEdit>("TaskNameField")->setText(QStringLiteral("A"));
  Click("KindDaily");
  Get<QTimeEdit>("TimeField")->setTime(QTime(23, 0, 0));
  AddFolder(docs, PressOk);
  // Queued after AddFolder has taken its own answer, so the destination chooser receives this one.
  World.Script.FolderAnswers << QStringLiteral("/media/backup");
  Click("ChooseFolderButton");
  Click("AddButton");

  EXPECT_TRUE(World.Script.Boxes.isEmpty());
  EXPECT_EQ(Editor.result(), QDialog::Accepted);
  EXPECT_FALSE(Editor.isVisible());
  // Exact file layout: CRLF line endings; the task section [A] holds type 1 for daily, an empty
  // password, the status, EveryDay, destination kind 0 for a folder, and the version defaults;
  // then [FilesA] and [MaskA] list entries by 1-based keys, with Count only in the files section
  // and *.* from the mask dialog's default.
  const QString expected = QStringLiteral(
                               "[A]\r\nType=1\r\nLevel=0\r\nPassword=\r\nDone=Не выполнено\r\n"
                               "DateDone=\r\nEveryDay=23:00:00\r\nTypeOutput=0\r\n"
                               "OutPutDir=/media/backup\r\nIncremental=1\r\nKeepVersions=30\r\n\r\n"
                               "[FilesA]\r\n1=") +
                           docs + QStringLiteral("\r\nCount=1\r\n\r\n[MaskA]\r\n1=*.*\r\n\r\n");
  EXPECT_EQ(World.BaseDatText(), expected);
  // Accepting the editor reloads the controller's task list, giving one row for the one task.
  ASSERT_EQ(World.Controller->TaskRows.size(), 1) << "the task list was reloaded";
  EXPECT_EQ(World.Controller->TaskRows[0].Cells,
            (QStringList{"A", "Ежедневно", "23:00:00", "Не выполнено"}));
}

// A once task whose moment has passed would never run: the editor asks
// before saving it; "Нет" leaves the editor open with nothing written. A
// moment still to come (this very second included) is saved without a word,
// and the row shows the day with the time.
TEST_F(TaskEditorTest, AOnceTaskInThePastIsSavedOnlyWhenTheUserSaysSo) {
  const QString question = QStringLiteral("Это время уже прошло: задание не выполнится. Сохранить?");
  const struct {
    const char* Name;
    QDate Date;
    QTime Time;
    bool Asked;
    bool Answer;
    bool Saved;
  } cases[] = {
      {"Вчера", QDate(2026, 12, 13), QTime(23, 0, 0), true, false, false},
      {"Секунду назад", QDate(2026, 12, 14), QTime(9, 41, 26), true, true, true},
      {"Сейчас", QDate(2026, 12, 14), QTime(9, 41, 27), false, false, true},
      {"Завтра", QDate(2026, 12, 15), QTime(6, 0, 0), false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    World.Script.Boxes.clear();
    // The scripted answer is consulted only when the question is actually asked.
    World.Script.QuestionAnswer = c.Answer;
    OpenCreate();
    FillValidTask(QString::fromUtf8(c.Name));
    Get<QDateEdit>("DateField")->setDate(c.Date);
    Get<QTimeEdit>("TimeField")->setTime(c.Time);
    Click("AddButton");

    // One second before the default moment is asked about; the default moment itself is not, so
    // the test pins the boundary at exactly now.
    ASSERT_EQ(World.Script.Boxes.size(), c.Asked ? 1 : 0);
    if (c.Asked) {
      EXPECT_EQ(World.Script.Boxes[0].Kind, QStringLiteral("question"));
      EXPECT_EQ(World.Script.Boxes[0].Title, Arkwell);
      EXPECT_EQ(World.Script.Boxes[0].Text, question);
    }
    EXPECT_EQ(Editor.isVisible(), !c.Saved);
    EXPECT_EQ(World.BaseDatText().contains(QStringLiteral("[") + QString::fromUtf8(c.Name) + "]"), c.Saved);
    if (c.Saved) {
      // The newest row is last; value() returns a default row if the list is empty.
      const TTaskRow row = World.Controller->TaskRows.value(World.Controller->TaskRows.size() - 1);
      // A once row shows the date as dd.MM.yyyy, a space, then the time as HH:mm:ss.
      EXPECT_EQ(row.TimeText(), c.Date.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') +
                                    c.Time.toString(QStringLiteral("HH:mm:ss")));
    }
    // After a "Нет" answer the editor is still shown, so it is hidden before the next case reopens
    // it.
    Editor.hide();
  }
}

TEST_F(TaskEditorTest, EveryFieldReachesTheStoredTask) {
  struct Case {
    const char* Kind;
    std::function<void()> Arrange;
    std::function<void(const TBackupTask&)> Check;
  };
  // Kind codes as stored: once 0, weekly 2, monthly 3 (daily is 1 in the exact-text test). List
  // indexes are stored 1-based: weekday index 6 becomes EveryWeek 7, and month-day index 30
  // becomes EveryMonth 31.
  const Case cases[] = {
      {"KindOnce",
       [&] {
         Get<QDateEdit>("DateField")->setDate(QDate(2027, 2, 3));
         Get<QTimeEdit>("TimeField")->setTime(QTime(7, 5, 9));
       },
       [](const TBackupTask& t) {
         EXPECT_EQ(t.Type, 0);
         EXPECT_EQ(t.Date, QStringLiteral("03.02.2027"));
         EXPECT_EQ(t.Time, QStringLiteral("07:05:09"));
       }},
      {"KindWeekly",
       [&] {
         Get<QComboBox>("WeekdayList")->setCurrentIndex(6);
         Get<QTimeEdit>("TimeField")->setTime(QTime(18, 15, 45));
       },
       [](const TBackupTask& t) {
         EXPECT_EQ(t.Type, 2);
         EXPECT_EQ(t.EveryWeek, 7);
         EXPECT_EQ(t.TimeWeek, QStringLiteral("18:15:45"));
         // A weekly task leaves the once and daily time fields empty.
         EXPECT_TRUE(t.Date.isEmpty() && t.Time.isEmpty() && t.EveryDay.isEmpty());
       }},
      {"KindMonthly",
       [&] {
         Get<QComboBox>("MonthDayList")->setCurrentIndex(30);
         Get<QTimeEdit>("TimeField")->setTime(QTime(0, 0, 1));
       },
       [](const TBackupTask& t) {
         EXPECT_EQ(t.Type, 3);
         EXPECT_EQ(t.EveryMonth, 31);
         EXPECT_EQ(t.TimeMonth, QStringLiteral("00:00:01"));
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    // A distinct name per case keeps the tasks from colliding as duplicates.
    const QString name = QStringLiteral("Задание %1").arg(++n);
    OpenCreate();
    FillValidTask(name);
    Click(c.Kind);
    c.Arrange();
    // Level index 3 is stored as Level 3, and DestFtp as TypeOutput 2; the folder field text is
    // still stored as OutPutDir.
    Get<QComboBox>("LevelList")->setCurrentIndex(3);
    Get<QLineEdit>("PasswordField")->setText(QStringLiteral("p@ss слово"));
    Click("DestFtp");
    Click("AddButton");
    ASSERT_TRUE(World.Script.Boxes.isEmpty());
    const TBackupTask t = World.Controller->Store().ReadTask(name);
    c.Check(t);
    EXPECT_EQ(t.Level, 3);
    EXPECT_EQ(t.Password, QStringLiteral("p@ss слово"));
    EXPECT_EQ(t.TypeOutput, 2);
    EXPECT_EQ(t.OutPutDir, QStringLiteral("/srv/backup"));
    EXPECT_EQ(t.Files, QStringList{QStringLiteral("/srv/data/report.txt")});
    // A file entry carries the mask "-", unlike a folder's masks.
    EXPECT_EQ(t.Masks, QStringList{QStringLiteral("-")});
    EXPECT_EQ(t.Done, QStringLiteral("Не выполнено"));
  }
  // The password reads back as typed through ReadTask, yet its plain text is absent from the file.
  EXPECT_FALSE(World.BaseDatText().contains(QStringLiteral("p@ss"))) << "the password is protected";
}

TEST_F(TaskEditorTest, DiscTaskNeedsNoFolderAndKeepsItsRecorder) {
  World.Controller->Recorders = {QStringLiteral("Привод 0"), QStringLiteral("Привод 1")};
  OpenCreate();
  FillValidTask(QStringLiteral("Диск"));
  // The folder is cleared to show a disc destination passes validation without one.
  Get<QLineEdit>("FolderField")->clear();
  Click("DestDisc");
  Get<QComboBox>("RecorderList")->setCurrentIndex(1);
  Click("AddButton");
  EXPECT_TRUE(World.Script.Boxes.isEmpty());
  const QString text = World.BaseDatText();
  // Disc destination is kind 1 with an empty OutPutDir, and PrivodName stores the recorder's list
  // index, here 1.
  EXPECT_TRUE(text.contains(QStringLiteral("TypeOutput=1\r\nOutPutDir=\r\nPrivodName=1\r\n")))
      << text.toStdString();
}

TEST_F(TaskEditorTest, RecorderListIsRefilledAtEveryOpening) {
  World.Controller->Recorders = {QStringLiteral("Привод 0"), QStringLiteral("Привод 1")};
  OpenCreate();
  EXPECT_EQ(Get<QComboBox>("RecorderList")->count(), 2);
  World.Controller->Recorders.clear();
  OpenCreate();
  // The second opening dropped the earlier two recorders, so the list is rebuilt, not appended to.
  EXPECT_EQ(Get<QComboBox>("RecorderList")->count(), 0);
  FillValidTask(QStringLiteral("Без привода"));
  Click("DestDisc");
  Click("AddButton");
  // With no recorders the list index is -1, and that is what gets stored.
  EXPECT_TRUE(World.BaseDatText().contains(QStringLiteral("PrivodName=-1\r\n")));
}

TEST_F(TaskEditorTest, EditingKeepsTheNameMovesTheTaskToTheEndAndResetsItsStatus) {
  World.StoreTask(SampleTask(QStringLiteral("Первое"), 1));
  World.StoreTask(SampleTask(QStringLiteral("Второе"), 0));
  // Marking the first task done gives it a status and done date for the save to reset.
  World.Controller->Store().MarkDone(QStringLiteral("Первое"), QStringLiteral("Ежедневно"),
                                     QStringLiteral("14.12.2026"));
  // Reloading makes TaskRows reflect the done status before editing starts.
  World.Controller->ReloadTaskList();
  ASSERT_EQ(World.Controller->TaskRows[0].Status(), QStringLiteral("Выполнено"));

  // PrepareEdit returns whether the task could be loaded; edit mode swaps the add button for the
  // save button and locks the name.
  ASSERT_TRUE(Editor.PrepareEdit(QStringLiteral("Первое")));
  Editor.show();
  EXPECT_EQ(Editor.findChild<TDialogHeader*>()->Heading(), QStringLiteral("Редактирование задания"));
  EXPECT_TRUE(Get<QPushButton>("SaveButton")->isVisible());
  EXPECT_EQ(Get<QPushButton>("SaveButton")->text(), QStringLiteral("Сохранить изменения"));
  EXPECT_FALSE(Get<QPushButton>("AddButton")->isVisible());
  EXPECT_EQ(Get<QLineEdit>("TaskNameField")->text(), QStringLiteral("Первое"));
  EXPECT_TRUE(Get<QLineEdit>("TaskNameField")->isReadOnly());
  Get<QTimeEdit>("TimeField")->setTime(QTime(6, 0, 0));
  Click("SaveButton");

  // The duplicate-name check passes over the task being edited.
  EXPECT_TRUE(World.Script.Boxes.isEmpty()) << "an edited task is not a duplicate of itself";
  // Saving rewrites the task's three sections after the other task's, so an edited task moves to
  // the end of the file and of the list.
  EXPECT_EQ(World.Controller->Store().ReadSectionNames(),
            (QStringList{"Второе", "FilesВторое", "MaskВторое", "Первое", "FilesПервое",
                         "MaskПервое"}));
  const TBackupTask saved = World.Controller->Store().ReadTask(QStringLiteral("Первое"));
  EXPECT_EQ(saved.Done, QStringLiteral("Не выполнено"));
  EXPECT_TRUE(saved.DateDone.isEmpty());
  EXPECT_EQ(saved.EveryDay, QStringLiteral("06:00:00"));
  ASSERT_EQ(World.Controller->TaskRows.size(), 2);
  EXPECT_EQ(World.Controller->TaskRows[1].Cells,
            (QStringList{"Первое", "Ежедневно", "06:00:00", "Не выполнено"}));
}

// For every kind, edit mode shows the stored values, and saving without changes keeps them while
// leaving the other kinds' schedule fields empty or zero.
TEST_F(TaskEditorTest, EditModeShowsEachKindAsStoredAndSavesItUnchanged) {
  World.Controller->Recorders = {QStringLiteral("Привод 0"), QStringLiteral("Привод 1")};
  struct Case {
    int Type;
    const char* VisibleList;  // nullptr: none
  };
  for (const Case c : {Case{0, nullptr}, Case{1, nullptr}, Case{2, "WeekdayList"},
                       Case{3, "MonthDayList"}}) {
    SCOPED_TRACE(c.Type);
    TBackupTask task = SampleTask(QStringLiteral("Вид %1").arg(c.Type), c.Type);
    // A disc destination with recorder 1 relies on the two recorders set above, so index 1 exists
    // in the list.
    task.TypeOutput = 1;
    task.PrivodName = 1;
    World.StoreTask(task);
    const TBackupTask stored = World.Controller->Store().ReadTask(task.Name);

    ASSERT_TRUE(Editor.PrepareEdit(task.Name));
    Editor.show();
    // Indexed by the stored kind code, 0 to 3.
    static const char* const kinds[] = {"KindOnce", "KindDaily", "KindWeekly", "KindMonthly"};
    EXPECT_TRUE(Get<QRadioButton>(kinds[c.Type])->isChecked());
    EXPECT_EQ(Get<QDateEdit>("DateField")->isVisible(), c.Type == 0);
    EXPECT_EQ(Get<QComboBox>("WeekdayList")->isVisible(), c.Type == 2);
    EXPECT_EQ(Get<QComboBox>("MonthDayList")->isVisible(), c.Type == 3);
    // These expected values are what SampleTask stores: level 2, this password and this folder.
    EXPECT_EQ(Get<QComboBox>("LevelList")->currentIndex(), 2);
    EXPECT_EQ(Get<QLineEdit>("PasswordField")->text(), QStringLiteral("секрет"));
    EXPECT_EQ(Get<QLineEdit>("FolderField")->text(), QStringLiteral("/srv/backup"));
    EXPECT_TRUE(Get<QRadioButton>("DestDisc")->isChecked());
    EXPECT_EQ(Get<QComboBox>("RecorderList")->currentIndex(), 1);
    EXPECT_EQ(Column(0), task.Files);
    EXPECT_EQ(Column(1), task.Masks);
    // Compares the first two rows' icon cache keys, expecting them to differ since one row is a
    // folder and the other a file.
    EXPECT_EQ(Entries()->topLevelItem(0)->icon(0).cacheKey() ==
                  Entries()->topLevelItem(1)->icon(0).cacheKey(),
              false)
        << "folder and file rows carry different icons";
    if (c.VisibleList) {
      EXPECT_TRUE(Get<QComboBox>(c.VisibleList)->isVisible());
    }

    Click("SaveButton");
    ASSERT_TRUE(World.Script.Boxes.isEmpty());
    const TBackupTask again = World.Controller->Store().ReadTask(task.Name);
    EXPECT_EQ(again.Type, stored.Type);
    // Each schedule field keeps its stored value only under its own kind; the rest come back empty
    // or 0.
    EXPECT_EQ(again.Date, c.Type == 0 ? stored.Date : QString());
    EXPECT_EQ(again.Time, c.Type == 0 ? stored.Time : QString());
    EXPECT_EQ(again.EveryDay, c.Type == 1 ? stored.EveryDay : QString());
    EXPECT_EQ(again.EveryWeek, c.Type == 2 ? stored.EveryWeek : 0);
    EXPECT_EQ(again.TimeWeek, c.Type == 2 ? stored.TimeWeek : QString());
    EXPECT_EQ(again.EveryMonth, c.Type == 3 ? stored.EveryMonth : 0);
    EXPECT_EQ(again.TimeMonth, c.Type == 3 ? stored.TimeMonth : QString());
    EXPECT_EQ(again.Level, stored.Level);
    EXPECT_EQ(again.Password, stored.Password);
    EXPECT_EQ(again.TypeOutput, 1);
    EXPECT_EQ(again.PrivodName, 1);
    EXPECT_EQ(again.OutPutDir, stored.OutPutDir);
    EXPECT_EQ(again.Files, stored.Files);
    EXPECT_EQ(again.Masks, stored.Masks);
  }
}

// A date without two-digit day and month is not parsed: the field opens at the editor's empty
// date, and the task still opens.
TEST_F(TaskEditorTest, ShortStoredDateOpensAsTheEmptyDate) {
  TBackupTask task = SampleTask(QStringLiteral("Пустая дата"), 0);
  task.Date = QStringLiteral("1.2.2027");
  World.StoreTask(task);
  ASSERT_TRUE(Editor.PrepareEdit(task.Name));
  EXPECT_EQ(Get<QDateEdit>("DateField")->date(), QDate(1899, 12, 30));
}

// An unparseable daily time, an impossible calendar date or an unknown name make PrepareEdit
// return false, all without a message box.
TEST_F(TaskEditorTest, TaskThatCannotBeReadOpensNothing) {
  TBackupTask badTime = SampleTask(QStringLiteral("Плохое время"), 1);
  badTime.EveryDay = QStringLiteral("в полночь");
  TBackupTask badDate = SampleTask(QStringLiteral("Плохая дата"), 0);
  badDate.Date = QStringLiteral("31.02.2027");
  World.StoreTask(badTime);
  World.StoreTask(badDate);
  EXPECT_FALSE(Editor.PrepareEdit(badTime.Name));
  EXPECT_FALSE(Editor.PrepareEdit(badDate.Name));
  EXPECT_FALSE(Editor.PrepareEdit(QStringLiteral("Нет такого")));
  EXPECT_TRUE(World.Script.Boxes.isEmpty());
}

TEST_F(TaskEditorTest, APasswordSealedWithAnotherKeyOpensEmptyWithAWarningAndIsKept) {
  TBackupTask task = SampleTask(QStringLiteral("Тайное"), 1);
  task.Password = QStringLiteral("старый");
  World.StoreTask(task);
  // The config location is saved to be restored before the final read, which must use the original
  // key.
  const QByteArray ownConfig = qgetenv("XDG_CONFIG_HOME");
  const QString otherConfig = World.Folder() + QStringLiteral("other-config");
  QDir().mkpath(otherConfig);
  // Under another config location the password-protection key differs from the one that sealed the
  // stored password.
  qputenv("XDG_CONFIG_HOME", otherConfig.toUtf8());
  ProtectSecret(QStringLiteral("a key of this user's own"));

  // The task still opens; only the password field is left empty, and a warning box says why.
  ASSERT_TRUE(Editor.PrepareEdit(task.Name)) << "the task opens";
  EXPECT_TRUE(Get<QLineEdit>("PasswordField")->text().isEmpty());
  ASSERT_EQ(World.Script.Boxes.size(), 1);
  EXPECT_EQ(World.Script.Boxes[0].Kind, QStringLiteral("warning"));
  EXPECT_TRUE(World.Script.Boxes[0].Text.startsWith(
      QStringLiteral("Сохранённый пароль архива не удаётся прочитать")));
  Editor.show();
  // Saving with the field still empty keeps the stored password instead of clearing it.
  Click("SaveButton");  // the field left empty
  qputenv("XDG_CONFIG_HOME", ownConfig);
  EXPECT_EQ(World.Controller->Store().ReadTask(task.Name).Password, QStringLiteral("старый"))
      << "the stored password is not thrown away";
}

// A filesystem root, a drive root or a cancelled chooser (empty answer) adds no entry and does not
// open the mask dialog.
TEST_F(TaskEditorTest, FilesystemRootOrCancelAddsNothing) {
  OpenCreate();
  for (const QString& answer :
       {QStringLiteral("/"), QString(), QStringLiteral("C:"), QStringLiteral("C:\\")}) {
    SCOPED_TRACE(answer.toStdString());
    World.Script.FolderAnswers << answer;
    Click("AddFolderButton");
    EXPECT_EQ(Entries()->topLevelItemCount(), 0);
    // The mask dialog exists as the editor's child even when it was never shown.
    EXPECT_FALSE(Editor.findChild<TForm3*>()->isVisible());
  }
  EXPECT_EQ(World.Script.ChooserTitles.value(0), QStringLiteral("Выберите папку..."));
}

// A dot-folder, a folder with a dot in its name and a file without an
// extension keep the icon they were added with once the task is saved.
TEST_F(TaskEditorTest, EntryIconsAreTheSameBeforeAndAfterSaving) {
  const QString config = World.Folder() + QStringLiteral(".config");
  const QString projects = World.Folder() + QStringLiteral("Projects.v2");
  const QString makefile = World.Folder() + QStringLiteral("Makefile");
  ASSERT_TRUE(QDir().mkpath(config));
  ASSERT_TRUE(QDir().mkpath(projects));
  QFile file(makefile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // Icons are compared as 16-pixel images, since QIcon itself has no equality.
  const auto image = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
  const QImage folderIcon = image(AppIcon(TAppIcon::Folder));
  const QImage fileIcon = image(AppIcon(TAppIcon::File));
  // If both icons looked the same, every comparison below would pass trivially.
  ASSERT_NE(folderIcon, fileIcon);
  const auto icons = [&] {
    QVector<QImage> shown;
    for (int i = 0; i < Entries()->topLevelItemCount(); ++i) shown.append(image(Entries()->topLevelItem(i)->icon(0)));
    return shown;
  };

  OpenCreate();
  Get<QLineEdit>("TaskNameField")->setText(QStringLiteral("Icons"));
  AddFolder(config, PressOk);
  AddFolder(projects, PressOk);
  World.Script.FilesAnswers << QStringList{makefile};
  Click("AddFilesButton");
  Get<QLineEdit>("FolderField")->setText(QStringLiteral("/srv/backup"));
  const QVector<QImage> added = icons();
  EXPECT_EQ(added, (QVector<QImage>{folderIcon, folderIcon, fileIcon}));
  Click("AddButton");
  ASSERT_TRUE(World.Script.Boxes.isEmpty());

  // Editing reloads the entries from the store, with paths in the order they were added and icons
  // worked out again.
  ASSERT_TRUE(Editor.PrepareEdit(QStringLiteral("Icons")));
  EXPECT_EQ(Column(0), (QStringList{config, projects, makefile}));
  EXPECT_EQ(icons(), added);
}

// The mask dialog starts on all files with *.* in a disabled field; the folder is added whichever
// way the dialog ends, keeping typed masks only after OK with the mask option chosen.
TEST_F(TaskEditorTest, MaskDialogDecidesTheFoldersMaskText) {
  struct Case {
    const char* Label;
    std::function<void(TForm3&)> Act;
    QString Mask;
  };
  // Choosing the mask option enables the field; typing real keystrokes goes through the same input
  // path a user would.
  const auto type = [](TForm3& d, const QString& masks) {
    Child<QRadioButton>(&d, "MaskOption")->click();
    auto* field = Child<QLineEdit>(&d, "MasksField");
    field->clear();
    QTest::keyClicks(field, masks);
  };
  const Case cases[] = {
      {"all files", PressOk, QStringLiteral("*.*")},
      {"masks as typed",
       [&](TForm3& d) {
         type(d, QStringLiteral("*.doc, *.xls"));
         PressOk(d);
       },
       QStringLiteral("*.doc, *.xls")},
      {"doc, then all files again",
       [&](TForm3& d) {
         type(d, QStringLiteral("doc"));
         Child<QRadioButton>(&d, "AllFilesOption")->click();
         PressOk(d);
       },
       QStringLiteral("*.*")},
      {"cancel",
       [&](TForm3& d) {
         type(d, QStringLiteral("doc"));
         Child<QPushButton>(&d, "CancelButton")->click();
       },
       QStringLiteral("*.*")},
      {"close box",
       [&](TForm3& d) {
         type(d, QStringLiteral("doc"));
         d.close();
       },
       QStringLiteral("*.*")},
  };
  const QString folder = World.Folder() + "Папка";
  ASSERT_TRUE(QDir().mkpath(folder));
  OpenCreate();
  QStringList expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // Each case adds the same folder again as a new row, so expected grows by one mask per pass.
    AddFolder(folder, [&](TForm3& d) {
      EXPECT_EQ(d.windowTitle(), QStringLiteral("Маски файлов"));
      EXPECT_EQ(Child<QGroupBox>(&d, "FolderFrame")->toolTip(),
                QStringLiteral("Папка [") + folder + QStringLiteral("]"));
      EXPECT_TRUE(Child<QRadioButton>(&d, "AllFilesOption")->isChecked());
      EXPECT_EQ(Child<QLineEdit>(&d, "MasksField")->text(), QStringLiteral("*.*"));
      EXPECT_FALSE(Child<QLineEdit>(&d, "MasksField")->isEnabled());
      c.Act(d);
    });
    expected << c.Mask;
    EXPECT_EQ(Column(1), expected);
  }
  EXPECT_EQ(Column(0).size(), expected.size());
  EXPECT_EQ(Column(0).value(0), folder);
}

// Files are appended in the order the chooser returned them, unsorted, each with the mask "-"; an
// empty list counts as cancel.
TEST_F(TaskEditorTest, AddFilesAppendsThemInTheChoosersOrder) {
  OpenCreate();
  World.Script.FilesAnswers << QStringList{"/b/second.txt", "/a/first.doc", "/c/no-extension"};
  Click("AddFilesButton");
  EXPECT_EQ(World.Script.ChooserTitles.value(0), QStringLiteral("Добавить файлы"));
  EXPECT_EQ(World.Script.ChooserFilters.value(0), QStringLiteral("All Files (*)"));
  EXPECT_EQ(Column(0), (QStringList{"/b/second.txt", "/a/first.doc", "/c/no-extension"}));
  EXPECT_EQ(Column(1), (QStringList{"-", "-", "-"}));
  World.Script.FilesAnswers << QStringList{};
  Click("AddFilesButton");
  EXPECT_EQ(Entries()->topLevelItemCount(), 3) << "a cancelled chooser adds nothing";
}

TEST_F(TaskEditorTest, RemovingTwoSelectedRowsKeepsTheOthersInOrder) {
  OpenCreate();
  World.Script.FilesAnswers << QStringList{"/r/0.txt", "/r/1.txt", "/r/2.txt", "/r/3.txt"};
  Click("AddFilesButton");
  QTreeWidget* list = Entries();
  // Lets the view lay out its rows so visualItemRect returns real positions.
  QApplication::processEvents();
  const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
    // The list shows about three rows in the fixed-size dialog.
    list->scrollToItem(list->topLevelItem(row));
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
  };
  clickRow(1, Qt::NoModifier);
  // Control-click adds row 3 to the selection made on row 1 without dropping it.
  clickRow(3, Qt::ControlModifier);
  ASSERT_EQ(list->selectedItems().size(), 2);
  Click("RemoveButton");
  EXPECT_EQ(Column(0), (QStringList{"/r/0.txt", "/r/2.txt"}));
  list->clearSelection();
  Click("RemoveButton");
  // Removing with nothing selected or an empty list leaves the rows as they are.
  EXPECT_EQ(Column(0).size(), 2) << "nothing selected, nothing removed";
  Entries()->clear();
  Click("RemoveButton");
  EXPECT_EQ(Entries()->topLevelItemCount(), 0);
}

TEST_F(TaskEditorTest, DestinationChooserFillsTheFieldAndCancelKeepsIt) {
  OpenCreate();
  // The second, empty answer stands for a cancelled chooser.
  World.Script.FolderAnswers << QStringLiteral("/mnt/usb") << QString();
  Click("ChooseFolderButton");
  EXPECT_EQ(World.Script.ChooserTitles.value(0),
            QStringLiteral("Выберите папку на локальном компьютере или в сети"));
  EXPECT_EQ(Get<QLineEdit>("FolderField")->text(), QStringLiteral("/mnt/usb"));
  Click("ChooseFolderButton");
  EXPECT_EQ(Get<QLineEdit>("FolderField")->text(), QStringLiteral("/mnt/usb"));
}

// The destination chooser opens where its field points; the entry choosers,
// which have no field, at home.
TEST_F(TaskEditorTest, ChoosersAreToldWhatTheirFieldHolds) {
  OpenCreate();
  Get<QLineEdit>("FolderField")->setText(QStringLiteral("/srv/копии"));
  Click("ChooseFolderButton");
  Click("AddFolderButton");
  Click("AddFilesButton");
  // Each chooser reports its start folder; the two entry choosers get an empty string.
  EXPECT_EQ(World.Script.ChooserStarts, (QStringList{"/srv/копии", "", ""}));
}

TEST_F(TaskEditorTest, StoreFailureShowsTheErrorAndKeepsTheEditorOpen) {
  // A folder where Base.dat should be: the file can be neither read nor written.
  ASSERT_TRUE(QDir().mkpath(World.Folder() + "Base.dat"));
  OpenCreate();
  FillValidTask(QStringLiteral("Сбой"));
  Click("AddButton");
  ASSERT_EQ(World.Script.Boxes.size(), 1);
  EXPECT_EQ(World.Script.Boxes[0].Kind, QStringLiteral("error"));
  EXPECT_EQ(World.Script.Boxes[0].Title, Arkwell);
  EXPECT_FALSE(World.Script.Boxes[0].Text.isEmpty());
  EXPECT_TRUE(Editor.isVisible());
  // The dialog is not accepted, so the caller does not treat the task as added.
  EXPECT_NE(Editor.result(), QDialog::Accepted);
}

}  // namespace

namespace {

// The cipher next to the password: AES-256 for a new task, ZIP 2.0 for one
// stored without the choice; what the user picks is what the task keeps.
TEST_F(TaskEditorTest, EncryptionChoiceStartsWithAesAndReachesTheStoredTask) {
  OpenCreate();
  // Two ciphers: index 0 is AES-256 and the default for a new task; index 1 is ZIP 2.0.
  auto* list = Get<QComboBox>("EncryptionList");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->itemText(0), QStringLiteral("AES-256 (рекомендуется)"));
  EXPECT_EQ(list->itemText(1), QStringLiteral("ZIP 2.0 (совместимое)"));
  EXPECT_EQ(list->currentIndex(), 0);
  EXPECT_TRUE(list->isVisible());
  FillValidTask(QStringLiteral("С AES"));
  Get<QLineEdit>("PasswordField")->setText(QStringLiteral("секрет"));
  Click("AddButton");
  ASSERT_TRUE(World.Script.Boxes.isEmpty());
  EXPECT_EQ(World.Controller->Store().ReadTask(QStringLiteral("С AES")).Encryption, EncryptionAes256);

  // The same editor is reopened in create mode, which puts the cipher list back on index 0 before
  // it is changed.
  OpenCreate();
  FillValidTask(QStringLiteral("Совместимое"));
  Get<QComboBox>("EncryptionList")->setCurrentIndex(1);
  Click("AddButton");
  ASSERT_TRUE(World.Script.Boxes.isEmpty());
  EXPECT_EQ(World.Controller->Store().ReadTask(QStringLiteral("Совместимое")).Encryption, EncryptionZip20);

  // A task stored before the choice existed opens as ZIP 2.0.
  World.StoreTask(SampleTask(QStringLiteral("Старое"), 1));
  ASSERT_TRUE(Editor.PrepareEdit(QStringLiteral("Старое")));
  EXPECT_EQ(Get<QComboBox>("EncryptionList")->currentIndex(), 1);
  ASSERT_TRUE(Editor.PrepareEdit(QStringLiteral("С AES")));
  EXPECT_EQ(Get<QComboBox>("EncryptionList")->currentIndex(), 0);
}


// The cipher is reached from the password by the keyboard, and its label
// leads to it.
TEST_F(TaskEditorTest, TabGoesFromTheLevelToThePasswordToTheCipher) {
  OpenCreate();
  // Keyboard focus moves only in an active window, so the test waits for activation before
  // tabbing.
  Editor.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Editor));
  Get<QComboBox>("LevelList")->setFocus();
  QStringList reached;
  // Two Tab presses from the level list must reach the password field, then the cipher list.
  for (int step = 0; step < 2; ++step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(reached, (QStringList{"PasswordField", "EncryptionList"}));
  bool labelled = false;
  // Scans every label, so the label text must be unique; the last match decides.
  for (auto* label : Editor.findChildren<QLabel*>())
    if (label->text() == QStringLiteral("Шифрование:")) labelled = label->buddy() == Get<QComboBox>("EncryptionList");
  EXPECT_TRUE(labelled);
}

TEST_F(TaskEditorTest, VersionOptionsStartOnForANewTaskAndApplyToAFolderOnly) {
  OpenCreate();
  auto* incremental = Get<QCheckBox>("IncrementalBox");
  auto* keep = Get<QSpinBox>("KeepVersionsBox");
  EXPECT_EQ(incremental->text(), QStringLiteral("Только изменённые файлы"));
  EXPECT_EQ(Get<QLabel>("KeepVersionsLabel")->text(), QStringLiteral("Хранить прежние версии (дней):"));
  EXPECT_TRUE(incremental->isChecked());
  EXPECT_EQ(keep->value(), 30);
  EXPECT_EQ(keep->minimum(), 0);
  EXPECT_EQ(keep->maximum(), 3650);
  // Compares positions within the editor: the version options sit lower than the compression level
  // list.
  EXPECT_GT(incremental->mapTo(&Editor, QPoint(0, 0)).y(), Get<QComboBox>("LevelList")->mapTo(&Editor, QPoint(0, 0)).y())
      << "under the compression level";

  // Disc and server: greyed out, with a hint; back on for a folder.
  for (const char* other : {"DestDisc", "DestFtp"}) {
    Click(other);
    EXPECT_FALSE(incremental->isEnabled()) << other;
    EXPECT_FALSE(keep->isEnabled()) << other;
    EXPECT_FALSE(incremental->toolTip().isEmpty()) << other;
    Click("DestFolder");
    EXPECT_TRUE(incremental->isEnabled());
    EXPECT_TRUE(keep->isEnabled());
    EXPECT_TRUE(incremental->toolTip().isEmpty());
  }

  FillValidTask(QStringLiteral("Версии"));
  incremental->setChecked(false);
  keep->setValue(7);
  Click("AddButton");
  ASSERT_TRUE(World.Script.Boxes.isEmpty());
  const TBackupTask stored = World.Controller->Store().ReadTask(QStringLiteral("Версии"));
  // The options are stored as optionals; once saved from the editor both are present, even when
  // unchecked.
  EXPECT_EQ(stored.Incremental, std::optional<bool>(false));
  EXPECT_EQ(stored.KeepVersions, std::optional<int>(7));
}

// A task without the options opens as unchecked with 0 days; cancelling writes nothing, and a disc
// task's stored options are shown disabled yet saved back unchanged.
TEST_F(TaskEditorTest, ATaskStoredWithoutTheOptionsOpensAsBeforeAndKeepsThemAbsentUntilSaved) {
  TBackupTask task = SampleTask(QStringLiteral("Прежнее"), 1);
  World.StoreTask(task);
  ASSERT_TRUE(Editor.PrepareEdit(task.Name));
  Editor.show();
  EXPECT_FALSE(Get<QCheckBox>("IncrementalBox")->isChecked());
  EXPECT_EQ(Get<QSpinBox>("KeepVersionsBox")->value(), 0);
  EXPECT_TRUE(Get<QCheckBox>("IncrementalBox")->isEnabled());
  // Rejecting closes the editor without saving, so the file must still lack any Incremental key.
  Editor.reject();
  EXPECT_FALSE(World.BaseDatText().contains(QStringLiteral("Incremental"))) << "opening alone writes nothing";

  task = SampleTask(QStringLiteral("Диск"), 1);
  task.TypeOutput = 1;
  task.Incremental = true;
  task.KeepVersions = 12;
  World.StoreTask(task);
  ASSERT_TRUE(Editor.PrepareEdit(task.Name));
  Editor.show();
  EXPECT_TRUE(Get<QCheckBox>("IncrementalBox")->isChecked());
  EXPECT_EQ(Get<QSpinBox>("KeepVersionsBox")->value(), 12);
  // The options are disabled because the destination is a disc, yet they still show and keep their
  // stored values.
  EXPECT_FALSE(Get<QSpinBox>("KeepVersionsBox")->isEnabled());
  Click("SaveButton");
  const TBackupTask again = World.Controller->Store().ReadTask(task.Name);
  EXPECT_EQ(again.Incremental, std::optional<bool>(true));
  EXPECT_EQ(again.KeepVersions, std::optional<int>(12));
}

}  // namespace
