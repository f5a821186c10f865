/*
 * Drives TScheduler through a TMainController whose clock, view and runner are test doubles. Tasks
 * are written to the task store under a temporary Home, and ReloadTaskList builds the controller's
 * TaskRows and WaitList from them. TickAt sets the fixed clock and then calls Tick, as the timer
 * would. The recording runner notes each hand-over as "name:kind:destination" and marks the task
 * done in the store, so later ticks see the run. Derived fixtures cover daylight saving by
 * switching TZ, and missed runs at start through the RunMissed setting.
 */
#include "schedule/scheduler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ctime>

#include "fixed_clock.h"
#include "recording_view.h"
#include "../notify/qt_test_printers.h"
#include "core/main_controller.h"
#include "notify/notifier.h"
#include "recording_runner.h"
#include "store/app_settings.h"
#include "store/task_store.h"

namespace {

// Builds a local time; under DaylightSavingTest that local time follows the zone the fixture sets.
QDateTime At(int year, int month, int day, int h, int m, int s) {
  return QDateTime(QDate(year, month, day), QTime(h, m, s));
}

// 14.12.2026 is a Monday.
const QDateTime Monday0729 = At(2026, 12, 14, 7, 29, 59);

// Members are constructed in declaration order: Home, Clock and View exist before Controller is
// built from them, and Notifier, Scheduler and Runner, which all take Controller, come after it.
class SchedulerTest : public ::testing::Test {
 protected:
  // Wires the runner, the scheduler and the announcer into the controller before any tick; every
  // path lives under Home, so it must be valid.
  void SetUp() override {
    ASSERT_TRUE(Home.isValid());
    Controller.SetRunner(&Runner);
    Controller.SetScheduler(&Scheduler);
    Controller.Runs().SetAnnouncer(&Notifier);
  }

  TTaskStore Store() const { return Controller.Store(); }

  // Writes the schedule keys that suit the type: 0 sets Date and Time, 1 sets EveryDay, 2 sets
  // EveryWeek and TimeWeek, and 3 sets EveryMonth and TimeMonth; other types get no schedule key.
  // typeOutput picks the destination: 0 is handed over as "folder:0", while 1 and 2 go as
  // "delivery" with their number.
  void AddTask(const QString& name, int type, const QString& time, int typeOutput = 0, int day = 0,
               const QString& date = QString()) {
    TBackupTask task;
    task.Name = name;
    task.Type = type;
    task.TypeOutput = typeOutput;
    task.OutPutDir = Home.path();
    task.Files = QStringList{Home.path() + QStringLiteral("/docs")};
    task.Masks = QStringList{QStringLiteral("*.*")};
    switch (type) {
      case 0:
        task.Date = date;
        task.Time = time;
        break;
      case 1:
        task.EveryDay = time;
        break;
      case 2:
        task.EveryWeek = day;
        task.TimeWeek = time;
        break;
      case 3:
        task.EveryMonth = day;
        task.TimeMonth = time;
        break;
    }
    Store().AddTask(task);
  }

  // Loads the whole document, changes one key and saves it back, bypassing the controller's list.
  void WriteKey(const QString& name, const QString& key, const QString& value) {
    TCryptMemIniFile doc = Store().Load();
    doc.WriteString(name, key, value);
    Store().Save(doc);
  }
  QString ReadKey(const QString& name, const QString& key) const {
    return Store().Load().ReadString(name, key, QString());
  }

  // Ticks once at `at`, as the timer does.
  void TickAt(const QDateTime& at) {
    Clock.Set(at);
    Controller.Tick();
  }

  QStringList Log() const { return Controller.Log.Lines(); }
  QStringList LogMessages() const {
    QStringList messages;
    // Drops the 19-character "dd.MM.yyyy HH:mm:ss" prefix, as the first test's full line
    // "14.12.2026 07:30:00 -> …" shows.
    for (const QString& line : Log()) messages.append(line.mid(19));
    return messages;
  }

  QTemporaryDir Home;
  // The clock starts one second before 07:30:00, so a first tick at 07:30:00 covers just that
  // second.
  TFixedClock Clock{Monday0729};
  TRecordingView View;
  TMainController Controller{View, Clock, TAppPaths{Home.path() + QStringLiteral("/")}};
  TNotifier Notifier{Controller};
  TScheduler Scheduler{Controller};
  TRecordingRunner Runner{Controller};
};

TEST_F(SchedulerTest, DailyTaskRunsInItsSecondAndOnceInTheTickAfterASkippedSecond) {
  AddTask(QStringLiteral("Ежедневное"), 1, QStringLiteral("07:30:00"));
  // The controller sees tasks only after a rebuild; a task added later stays unseen until one, as
  // the midnight test shows.
  Controller.ReloadTaskList();

  TickAt(At(2026, 12, 14, 7, 30, 0));
  EXPECT_EQ(Runner.HandOvers, QStringList{QStringLiteral("Ежедневное:folder:0")});
  EXPECT_EQ(LogMessages(), QStringList{QStringLiteral(" -> Выполняю задание \"Ежедневное\"")});
  EXPECT_EQ(Log().first(),
            QStringLiteral("14.12.2026 07:30:00 -> Выполняю задание \"Ежедневное\""));
  // Done for the day: a second tick in the same second does not run it again.
  TickAt(At(2026, 12, 14, 7, 30, 0));
  EXPECT_EQ(Runner.HandOvers.size(), 1);

  // The next day no tick sees 07:30:00 (a late timer): the tick after it
  // runs the task, once.
  Runner.HandOvers.clear();
  // The next day's 07:29:59 tick runs nothing. The 07:30:01 tick covers the skipped 07:30:00 and
  // runs the task, and the 07:30:02 tick does not repeat it.
  TickAt(At(2026, 12, 15, 7, 29, 59));
  EXPECT_TRUE(Runner.HandOvers.isEmpty());
  TickAt(At(2026, 12, 15, 7, 30, 1));
  TickAt(At(2026, 12, 15, 7, 30, 2));
  EXPECT_EQ(Runner.HandOvers, QStringList{QStringLiteral("Ежедневное:folder:0")});
}

// The tasks are added out of time order, so the expected order proves the sort by due time.
TEST_F(SchedulerTest, ALongGapRunsEveryTaskOfItOnceInTheOrderOfTheirTimes) {
  AddTask(QStringLiteral("Позднее"), 1, QStringLiteral("07:20:00"));
  AddTask(QStringLiteral("Раннее"), 1, QStringLiteral("07:05:00"));
  AddTask(QStringLiteral("Разовое"), 0, QStringLiteral("07:10:00"), 0, 0,
          QStringLiteral("14.12.2026"));
  AddTask(QStringLiteral("После"), 1, QStringLiteral("07:40:00"));
  Controller.ReloadTaskList();

  // The 07:00 to 07:30 gap holds 07:05, 07:10 and 07:20. All three run once, in that order,
  // including the once task dated that day; 07:40 is not yet due.
  TickAt(At(2026, 12, 14, 7, 0, 0));
  TickAt(At(2026, 12, 14, 7, 30, 0));  // a suspended machine wakes up
  EXPECT_EQ(Runner.HandOvers,
            (QStringList{QStringLiteral("Раннее:folder:0"), QStringLiteral("Разовое:folder:0"),
                         QStringLiteral("Позднее:folder:0")}));
  // The following tick covers only its own second, so nothing in the gap runs again.
  TickAt(At(2026, 12, 14, 7, 30, 1));
  EXPECT_EQ(Runner.HandOvers.size(), 3);
}

// A tick at 00:00:03 after one at 23:59:58 covers yesterday's 23:59:59 and today's first seconds.
// Yesterday's due tasks run first and are recorded under the 14th. "После полуночи", marked done
// on the 14th, is still due at 00:00:01 on the 15th and is recorded under the 15th. "Сделано
// вчера" is already done for the 14th, so its 23:59:59 on that day does not run.
TEST_F(SchedulerTest, ATickAfterMidnightRunsYesterdaysLastSecondsAsYesterdaysRuns) {
  AddTask(QStringLiteral("До полуночи"), 1, QStringLiteral("23:59:59"));
  AddTask(QStringLiteral("Разовое до полуночи"), 0, QStringLiteral("23:59:59"), 0, 0,
          QStringLiteral("14.12.2026"));
  AddTask(QStringLiteral("После полуночи"), 1, QStringLiteral("00:00:01"));
  AddTask(QStringLiteral("Сделано вчера"), 1, QStringLiteral("23:59:59"));
  // The clock is set before the rebuild so that the list is made for the 14th.
  Clock.Set(At(2026, 12, 14, 23, 0, 0));
  Controller.ReloadTaskList();
  Store().MarkDone(QStringLiteral("После полуночи"), KindWord(1), QStringLiteral("14.12.2026"));
  // Run by hand yesterday: done for that day, its late second included.
  Store().MarkDone(QStringLiteral("Сделано вчера"), KindWord(1), QStringLiteral("14.12.2026"));
  TickAt(At(2026, 12, 14, 23, 59, 58));
  ASSERT_TRUE(Runner.HandOvers.isEmpty());

  // The timer is late over midnight: 23:59:59 and 00:00:00 pass unseen.
  TickAt(At(2026, 12, 15, 0, 0, 3));
  EXPECT_EQ(Runner.HandOvers,
            (QStringList{QStringLiteral("До полуночи:folder:0"), QStringLiteral("Разовое до полуночи:folder:0"),
                         QStringLiteral("После полуночи:folder:0")}));
  // Crossing midnight moves the controller's weekday to the 15th's, a Tuesday.
  EXPECT_EQ(Controller.Weekday, 2);
  EXPECT_EQ(ReadKey(QStringLiteral("После полуночи"), QStringLiteral("DateDone")),
            QStringLiteral("15.12.2026"));
  EXPECT_EQ(ReadKey(QStringLiteral("До полуночи"), QStringLiteral("DateDone")),
            QStringLiteral("14.12.2026"))
      << "yesterday's run is recorded as yesterday's";
  EXPECT_EQ(ReadKey(QStringLiteral("Разовое до полуночи"), QStringLiteral("Done")), DoneWord);

  TickAt(At(2026, 12, 15, 0, 0, 4));
  TickAt(At(2026, 12, 15, 23, 59, 59));
  // mid(3) skips the three midnight hand-overs. At 23:59:59 on the 15th "До полуночи" runs again
  // for that day, and "Сделано вчера" runs for the first time.
  EXPECT_EQ(Runner.HandOvers.mid(3), (QStringList{QStringLiteral("До полуночи:folder:0"),
                                                  QStringLiteral("Сделано вчера:folder:0")}))
      << "today's own runs still come";
}

// Clocks that go forward and back: the wall clock skips an hour in spring
// and shows one twice in autumn.
class DaylightSavingTest : public SchedulerTest {
 protected:
  // TZ is set and tzset called so that local times, from Utc below and from the clock, follow
  // Berlin's changes; TearDown restores the previous value.
  void SetUp() override {
    OldZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    SchedulerTest::SetUp();
  }
  void TearDown() override {
    // A null OldZone means TZ was unset before the test, so it is unset again rather than set to
    // empty.
    if (OldZone.isNull()) {
      qunsetenv("TZ");
    } else {
      qputenv("TZ", OldZone);
    }
    tzset();
  }
  // The local time of an instant given in UTC.
  static QDateTime Utc(int year, int month, int day, int h, int m, int s) {
    return QDateTime(QDate(year, month, day), QTime(h, m, s), Qt::UTC).toLocalTime();
  }

  QByteArray OldZone;
};

// On 28 March 2027, 00:59:59 UTC reads 01:59:59 and the next second reads 03:00:00, so 02:30:00
// never exists that day. The task runs at 03:00:00 with an explanatory line, and "Обычное" at
// 03:00:05 runs without one.
TEST_F(DaylightSavingTest, ATaskTimedInTheSkippedHourRunsAtTheFirstSecondAfterIt) {
  AddTask(QStringLiteral("В пропущенный час"), 1, QStringLiteral("02:30:00"));
  AddTask(QStringLiteral("Обычное"), 1, QStringLiteral("03:00:05"));
  Clock.Set(Utc(2027, 3, 28, 0, 0, 0));
  Controller.ReloadTaskList();
  TickAt(Utc(2027, 3, 28, 0, 59, 59));  // 01:59:59, winter time
  ASSERT_EQ(Clock.Now().time(), QTime(1, 59, 59));
  TickAt(Utc(2027, 3, 28, 1, 0, 0));  // the next second reads 03:00:00
  ASSERT_EQ(Clock.Now().time(), QTime(3, 0, 0));
  EXPECT_EQ(Runner.HandOvers, QStringList{QStringLiteral("В пропущенный час:folder:0")});
  EXPECT_TRUE(LogMessages().contains(QStringLiteral(
      " -> Время задания \"В пропущенный час\" (02:30:00) пропущено при переводе часов вперёд: "
      "выполняю его сейчас")));
  TickAt(Utc(2027, 3, 28, 1, 0, 5));
  EXPECT_EQ(Runner.HandOvers.size(), 2);
  EXPECT_EQ(LogMessages().filter(QStringLiteral("переводе часов")).size(), 1)
      << "a time that exists gets no such line";
}

// 00:30 UTC reads 02:30:00 summer time and 01:30 UTC reads 02:30:00 winter time. Because MarkDone
// is off, only the scheduler itself keeps the second pass from counting as another due second.
TEST_F(DaylightSavingTest, ATaskTimedInTheRepeatedHourRunsOnce) {
  AddTask(QStringLiteral("В повторный час"), 1, QStringLiteral("02:30:00"));
  Clock.Set(Utc(2027, 10, 30, 22, 0, 0));
  Controller.ReloadTaskList();
  // A run that does not end done is tried again at its next due second:
  // the second hour 02:30:00 is not one.
  Runner.MarkDone = false;
  for (const QDateTime& at : {Utc(2027, 10, 31, 0, 29, 59), Utc(2027, 10, 31, 0, 30, 0),
                              Utc(2027, 10, 31, 0, 59, 59), Utc(2027, 10, 31, 1, 0, 0),
                              Utc(2027, 10, 31, 1, 29, 59), Utc(2027, 10, 31, 1, 30, 0),
                              Utc(2027, 10, 31, 1, 30, 1), Utc(2027, 10, 31, 2, 0, 0)})
    TickAt(at);
  ASSERT_EQ(Utc(2027, 10, 31, 1, 30, 0).time(), QTime(2, 30, 0));
  EXPECT_EQ(Runner.HandOvers, QStringList{QStringLiteral("В повторный час:folder:0")});
  // After the repeated hour the clock goes on as before.
  TickAt(Utc(2027, 11, 1, 1, 30, 0));  // 02:30:00 the next day
  EXPECT_EQ(Runner.HandOvers.size(), 2);
}

// After the run, ticks that go back to 07:25 and forward again through 07:30:00 add no hand-over.
TEST_F(SchedulerTest, AClockSetBackNeverRunsATaskTwice) {
  AddTask(QStringLiteral("Ежедневное"), 1, QStringLiteral("07:30:00"));
  Controller.ReloadTaskList();
  TickAt(At(2026, 12, 14, 7, 30, 0));
  ASSERT_EQ(Runner.HandOvers.size(), 1);

  TickAt(At(2026, 12, 14, 7, 25, 0));  // the clock is set back
  TickAt(At(2026, 12, 14, 7, 29, 59));
  TickAt(At(2026, 12, 14, 7, 30, 0));
  TickAt(At(2026, 12, 14, 7, 35, 0));
  EXPECT_EQ(Runner.HandOvers.size(), 1);
}

// The ticks up to 07:29:00 pass 07:10 while the task does not exist. After it is added, the next
// tick's span begins at 07:29:00, so 07:10 falls in no later span.
TEST_F(SchedulerTest, ATaskAddedAfterItsTimeIsNotRunForASecondThatPassedBeforeIt) {
  TickAt(At(2026, 12, 14, 7, 0, 0));
  TickAt(At(2026, 12, 14, 7, 29, 0));  // nothing waits: still the seconds are taken
  AddTask(QStringLiteral("Новое"), 1, QStringLiteral("07:10:00"));
  Controller.ReloadTaskList();
  TickAt(At(2026, 12, 14, 7, 29, 1));
  EXPECT_TRUE(Runner.HandOvers.isEmpty());
}

// "RunMissed" in settings.ini: what fell due while the program was not
// running runs once at the first tick, in the order of the times missed.
class MissedRunsTest : public SchedulerTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Saves a settings file with only RunMissed set; Controller.Start follows in each test.
  void WriteRunMissed(bool on) {
    TAppSettings settings;
    settings.RunMissed = on;
    ASSERT_TRUE(TSettingsStore(Controller.AppPaths().SettingsIni()).SaveSettings(settings));
  }
};

// Starting at 09:00 with the option on, the first tick runs the missed tasks in the order of their
// missed times: the once task (12.12 08:00), then Monday's 06:00, then 07:30. "Сейчас" then runs
// for its own 09:00:00. "Вторник", last due on 08.12, which is a Tuesday, was done that day, so it
// is not missed. With the option off, only "Сейчас" runs.
TEST_P(MissedRunsTest, TheFirstTickRunsMissedTasksOnlyWhenTheOptionIsOn) {
  const bool on = GetParam();
  AddTask(QStringLiteral("Утреннее"), 1, QStringLiteral("07:30:00"));
  AddTask(QStringLiteral("Позавчерашнее разовое"), 0, QStringLiteral("08:00:00"), 0, 0,
          QStringLiteral("12.12.2026"));
  AddTask(QStringLiteral("Понедельник"), 2, QStringLiteral("06:00:00"), 0, 1);
  AddTask(QStringLiteral("Вторник"), 2, QStringLiteral("06:00:00"), 0, 2);
  AddTask(QStringLiteral("Уже сделано"), 1, QStringLiteral("05:00:00"));
  AddTask(QStringLiteral("Разовое сделано"), 0, QStringLiteral("05:00:00"), 0, 0,
          QStringLiteral("13.12.2026"));
  AddTask(QStringLiteral("Вечернее"), 1, QStringLiteral("20:00:00"));
  AddTask(QStringLiteral("Сейчас"), 1, QStringLiteral("09:00:00"));
  Store().MarkDone(QStringLiteral("Уже сделано"), KindWord(1), QStringLiteral("14.12.2026"));
  Store().MarkDone(QStringLiteral("Разовое сделано"), KindWord(0), QStringLiteral("13.12.2026"));
  // Run at their latest times: nothing missed since.
  Store().MarkDone(QStringLiteral("Вторник"), KindWord(2), QStringLiteral("08.12.2026"));
  Store().MarkDone(QStringLiteral("Вечернее"), KindWord(1), QStringLiteral("13.12.2026"));
  Store().MarkDone(QStringLiteral("Сейчас"), KindWord(1), QStringLiteral("13.12.2026"));
  WriteRunMissed(on);
  Clock.Set(At(2026, 12, 14, 9, 0, 0));
  Controller.Start();

  TickAt(At(2026, 12, 14, 9, 0, 0));
  TickAt(At(2026, 12, 14, 9, 0, 1));

  QStringList ran;
  // section takes the name, the text before the first colon.
  for (const QString& h : Runner.HandOvers) ran.append(h.section(':', 0, 0));
  if (on) {
    EXPECT_EQ(ran, (QStringList{QStringLiteral("Позавчерашнее разовое"),
                                QStringLiteral("Понедельник"), QStringLiteral("Утреннее"),
                                QStringLiteral("Сейчас")}));
    EXPECT_TRUE(LogMessages().contains(
        QStringLiteral(" -> Задание \"Утреннее\" пропущено (14.12.2026 07:30:00), пока программа "
                       "не работала: выполняю его сейчас")));
    EXPECT_EQ(ReadKey(QStringLiteral("Позавчерашнее разовое"), QStringLiteral("Done")), DoneWord);
  } else {
    EXPECT_EQ(ran, QStringList{QStringLiteral("Сейчас")});
  }
}

// Each task's latest missed moment before 09:00 is worked out from its last done day. "Вторник"
// gives 08.12 06:00, "Десятое" 10.12 10:00, "В девять" 13.12 09:00, "вечером" 13.12 20:00 and
// "утром" 14.12 07:00. "Пятнадцатое" was done on 15.11, its latest due day, so it is not missed.
// The evening task missed the 11th to the 13th but runs only once.
TEST_F(MissedRunsTest, RepeatingTasksMissedOnEarlierDaysRunOnceEachInTimeOrder) {
  AddTask(QStringLiteral("Ежедневное вечером"), 1, QStringLiteral("20:00:00"));
  AddTask(QStringLiteral("Вторник"), 2, QStringLiteral("06:00:00"), 0, 2);
  AddTask(QStringLiteral("Десятое"), 3, QStringLiteral("10:00:00"), 0, 10);
  AddTask(QStringLiteral("Пятнадцатое"), 3, QStringLiteral("10:00:00"), 0, 15);
  AddTask(QStringLiteral("Ежедневное утром"), 1, QStringLiteral("07:00:00"));
  AddTask(QStringLiteral("В девять"), 1, QStringLiteral("09:00:00"));
  // Last run days before their latest due moments, the 15th's is last month.
  Store().MarkDone(QStringLiteral("Ежедневное вечером"), KindWord(1), QStringLiteral("10.12.2026"));
  Store().MarkDone(QStringLiteral("Вторник"), KindWord(2), QStringLiteral("01.12.2026"));
  Store().MarkDone(QStringLiteral("Десятое"), KindWord(3), QStringLiteral("10.11.2026"));
  Store().MarkDone(QStringLiteral("Пятнадцатое"), KindWord(3), QStringLiteral("15.11.2026"));
  Store().MarkDone(QStringLiteral("Ежедневное утром"), KindWord(1), QStringLiteral("13.12.2026"));
  Store().MarkDone(QStringLiteral("В девять"), KindWord(1), QStringLiteral("12.12.2026"));
  WriteRunMissed(true);
  Clock.Set(At(2026, 12, 14, 9, 0, 0));
  Controller.Start();

  TickAt(At(2026, 12, 14, 9, 0, 0));
  TickAt(At(2026, 12, 14, 9, 0, 1));
  EXPECT_EQ(Runner.HandOvers, (QStringList{QStringLiteral("Вторник:folder:0"), QStringLiteral("Десятое:folder:0"),
                                           QStringLiteral("В девять:folder:0"),
                                           QStringLiteral("Ежедневное вечером:folder:0"),
                                           QStringLiteral("Ежедневное утром:folder:0"),
                                           QStringLiteral("В девять:folder:0")}))
      << "yesterday's missed run does not take the place of today's at the first tick's second";
  EXPECT_TRUE(LogMessages().contains(
      QStringLiteral(" -> Задание \"Ежедневное вечером\" пропущено (13.12.2026 20:00:00), пока программа "
                     "не работала: выполняю его сейчас")));
  // Yesterday's evening run is recorded as yesterday's: tonight's still comes.
  EXPECT_EQ(ReadKey(QStringLiteral("Ежедневное вечером"), QStringLiteral("DateDone")),
            QStringLiteral("13.12.2026"));
  TickAt(At(2026, 12, 14, 20, 0, 0));
  EXPECT_EQ(Runner.HandOvers.last(), QStringLiteral("Ежедневное вечером:folder:0"));
  EXPECT_EQ(Runner.HandOvers.size(), 7);
}

// With no task file and no tasks, the start line is the only log line; compare the unreadable-file
// case below.
TEST_F(MissedRunsTest, AFirstStartWithoutTasksSaysNothingAboutBaseDat) {
  ASSERT_FALSE(QFile::exists(Controller.AppPaths().BaseDat()));
  WriteRunMissed(true);
  Clock.Set(At(2026, 12, 14, 9, 0, 0));
  Controller.Start();
  TickAt(At(2026, 12, 14, 9, 0, 0));
  TickAt(At(2026, 12, 14, 9, 0, 1));
  EXPECT_EQ(LogMessages(), QStringList{QStringLiteral(" -> Программа запущена")});
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, MissedRunsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("On") : std::string("Off");
                         });

// Both tasks fall due at 07:30:00, and the one added first runs first. Both go to delivery, 2 and
// then 1, and the runner notes the recorder only for the disc kind. PrivodName is written after
// the rebuild, so the value comes from the store. The first run moves the clock to 07:34, and the
// second task still runs in the same tick.
TEST_F(SchedulerTest, TasksDueInTheSameSecondRunOneAfterAnotherInWaitListOrder) {
  AddTask(QStringLiteral("Второе"), 1, QStringLiteral("07:30:00"), 2);
  AddTask(QStringLiteral("Первое"), 1, QStringLiteral("07:30:00"), 1);
  AddTask(QStringLiteral("Позже"), 1, QStringLiteral("07:31:00"));
  Controller.ReloadTaskList();
  WriteKey(QStringLiteral("Первое"), QStringLiteral("PrivodName"), QStringLiteral("3"));
  // The first run takes minutes; the second still runs in this tick.
  Runner.During = [&](const QString&) { Clock.Set(At(2026, 12, 14, 7, 34, 0)); };

  TickAt(At(2026, 12, 14, 7, 30, 0));

  EXPECT_EQ(Runner.HandOvers, (QStringList{QStringLiteral("Второе:delivery:2"),
                                           QStringLiteral("Первое:delivery:1")}));
  EXPECT_EQ(Runner.Events,
            (QStringList{QStringLiteral("start:Второе"), QStringLiteral("end:Второе"),
                         QStringLiteral("start:Первое"), QStringLiteral("end:Первое")}));
  EXPECT_EQ(Runner.Recorder, QStringLiteral("3"))
      << "a disc task's recorder is read before its run";
  EXPECT_EQ(ReadKey(QStringLiteral("Второе"), QStringLiteral("Done")), DoneWord);
  EXPECT_EQ(ReadKey(QStringLiteral("Первое"), QStringLiteral("Done")), DoneWord);
}

TEST_F(SchedulerTest, WeeklyMonthlyAndOnceTasksRunOnTheirDaysOnly) {
  AddTask(QStringLiteral("Понедельник"), 2, QStringLiteral("08:00:00"), 0, 1);
  AddTask(QStringLiteral("Пятое"), 3, QStringLiteral("08:00:00"), 0, 5);
  AddTask(QStringLiteral("Тридцать первое"), 3, QStringLiteral("08:00:00"), 0, 31);
  AddTask(QStringLiteral("Разовое"), 0, QStringLiteral("08:00:00"), 0, 0,
          QStringLiteral("17.12.2026"));
  Controller.ReloadTaskList();

  QStringList ran;
  // One tick at 08:00 on each day from 14.12 to 31.01. Each span starts at midnight of its own
  // day, so only that day's 08:00 counts. The 5th matches only in January, the 31st in both
  // months, the once task only on the 17th and the Monday task each Monday.
  for (QDate d(2026, 12, 14); d <= QDate(2027, 1, 31); d = d.addDays(1)) {
    Runner.HandOvers.clear();
    TickAt(QDateTime(d, QTime(8, 0, 0)));
    for (const QString& h : Runner.HandOvers)
      ran.append(d.toString(QStringLiteral("dd.MM ")) + h.section(':', 0, 0));
  }
  EXPECT_EQ(ran, (QStringList{
                     QStringLiteral("14.12 Понедельник"),
                     QStringLiteral("17.12 Разовое"),
                     QStringLiteral("21.12 Понедельник"),
                     QStringLiteral("28.12 Понедельник"),
                     QStringLiteral("31.12 Тридцать первое"),
                     QStringLiteral("04.01 Понедельник"),
                     QStringLiteral("05.01 Пятое"),
                     QStringLiteral("11.01 Понедельник"),
                     QStringLiteral("18.01 Понедельник"),
                     QStringLiteral("25.01 Понедельник"),
                     QStringLiteral("31.01 Тридцать первое"),
                 }));
}

TEST_F(SchedulerTest, MonthlyTaskForThe31stDoesNotRunInApril) {
  AddTask(QStringLiteral("Тридцать первое"), 3, QStringLiteral("08:00:00"), 0, 31);
  Controller.ReloadTaskList();
  // April's 30 days and 1 May hand over nothing.
  for (QDate d(2027, 4, 1); d <= QDate(2027, 5, 1); d = d.addDays(1))
    TickAt(QDateTime(d, QTime(8, 0, 0)));
  EXPECT_TRUE(Runner.HandOvers.isEmpty());
}

// All three tasks carry the done word, so the rebuild alone leaves WaitList empty. The tick at
// 09:00 resets only the repeating task last done on an earlier day, in the store, in its row and
// in WaitList, and refreshes the view.
TEST_F(SchedulerTest, ResetStepMarksRepeatingTasksNotDoneOnALaterDay) {
  AddTask(QStringLiteral("Вчерашнее"), 1, QStringLiteral("23:00:00"));
  AddTask(QStringLiteral("Сегодняшнее"), 1, QStringLiteral("06:00:00"));
  AddTask(QStringLiteral("Разовое"), 0, QStringLiteral("06:00:00"), 0, 0,
          QStringLiteral("01.12.2026"));
  Store().MarkDone(QStringLiteral("Вчерашнее"), KindWord(1), QStringLiteral("13.12.2026"));
  Store().MarkDone(QStringLiteral("Сегодняшнее"), KindWord(1), QStringLiteral("14.12.2026"));
  Store().MarkDone(QStringLiteral("Разовое"), KindWord(0), QStringLiteral("01.12.2026"));
  Controller.ReloadTaskList();
  EXPECT_TRUE(Controller.WaitList.isEmpty());
  // The row is set to done so that the tick's update of the row can be seen.
  Controller.TaskRows[0].SetStatus(DoneWord);  // as the list showed it yesterday
  const int refreshes = View.TaskListRefreshes;

  TickAt(At(2026, 12, 14, 9, 0, 0));

  EXPECT_EQ(ReadKey(QStringLiteral("Вчерашнее"), QStringLiteral("Done")), NotDoneWord);
  EXPECT_EQ(ReadKey(QStringLiteral("Сегодняшнее"), QStringLiteral("Done")), DoneWord);
  EXPECT_EQ(ReadKey(QStringLiteral("Разовое"), QStringLiteral("Done")), DoneWord)
      << "a once task is never reset";
  EXPECT_EQ(Controller.TaskRows[0].Status(), NotDoneWord);
  EXPECT_EQ(Controller.TaskRows[1].Status(), DoneWord);
  EXPECT_EQ(Controller.WaitList, QStringList{QStringLiteral("Вчерашнее")});
  EXPECT_GT(View.TaskListRefreshes, refreshes);
}

// Both tasks are due at 23:00, so nothing runs at 09:00. While Busy, the tick leaves
// CurrentTaskName as it is; once idle, the name follows SelectedRow 1, which is "Б".
TEST_F(SchedulerTest, TheFileListFollowsTheSelectedRowOnlyWhileNoRunIsUnderWay) {
  AddTask(QStringLiteral("А"), 1, QStringLiteral("23:00:00"));
  AddTask(QStringLiteral("Б"), 1, QStringLiteral("23:00:00"));
  Controller.ReloadTaskList();
  Controller.SelectedRow = 1;

  Controller.Busy = true;
  Controller.CurrentTaskName = QStringLiteral("А");
  TickAt(At(2026, 12, 14, 9, 0, 0));
  EXPECT_EQ(Controller.CurrentTaskName, QStringLiteral("А"));

  Controller.Busy = false;
  TickAt(At(2026, 12, 14, 9, 0, 1));
  EXPECT_EQ(Controller.CurrentTaskName, QStringLiteral("Б"));
}

// "Ночное" runs at 23:30 on the 13th. "Новое" is written to the store afterwards and stays out of
// TaskRows until the tick at 00:00:00 rebuilds the list: three rows, "Ночное" not done in the row
// and in the store, all three in WaitList, and Monday as the weekday.
TEST_F(SchedulerTest, AtMidnightTheTaskListIsRebuiltForTheNewDay) {
  AddTask(QStringLiteral("Ночное"), 1, QStringLiteral("23:30:00"));
  AddTask(QStringLiteral("Утреннее"), 1, QStringLiteral("07:00:00"));
  Clock.Set(At(2026, 12, 13, 23, 0, 0));
  Controller.ReloadTaskList();
  TickAt(At(2026, 12, 13, 23, 30, 0));
  ASSERT_EQ(Runner.HandOvers.size(), 1);
  EXPECT_EQ(Controller.TaskRows[0].Status(), DoneWord);

  // A task written by another program appears only with a rebuild.
  AddTask(QStringLiteral("Новое"), 1, QStringLiteral("12:00:00"));
  TickAt(At(2026, 12, 13, 23, 59, 59));
  EXPECT_EQ(Controller.TaskRows.size(), 2);

  TickAt(At(2026, 12, 14, 0, 0, 0));
  ASSERT_EQ(Controller.TaskRows.size(), 3);
  EXPECT_EQ(Controller.TaskRows[0].Status(), NotDoneWord);
  EXPECT_EQ(Controller.WaitList, (QStringList{QStringLiteral("Ночное"), QStringLiteral("Утреннее"),
                                              QStringLiteral("Новое")}));
  EXPECT_EQ(Controller.Weekday, 1);
  EXPECT_EQ(ReadKey(QStringLiteral("Ночное"), QStringLiteral("Done")), NotDoneWord);
}

TEST_F(SchedulerTest, ATaskDueDuringARunWaitsAndRunsRightAfterIt) {
  AddTask(QStringLiteral("Долгое"), 1, QStringLiteral("07:30:00"));
  AddTask(QStringLiteral("Следом"), 1, QStringLiteral("07:30:00"));
  AddTask(QStringLiteral("Во время"), 1, QStringLiteral("07:30:05"), 2);
  Controller.ReloadTaskList();
  // Five seconds into the long run, a tick arrives inside it.
  Runner.During = [&](const QString& name) {
    if (name != QStringLiteral("Долгое")) return;
    TickAt(At(2026, 12, 14, 7, 30, 5));
    EXPECT_EQ(Runner.HandOvers.size(), 1) << "no second run inside the first";
    EXPECT_EQ(Controller.Runs().WaitingRuns(), QStringList{QStringLiteral("Во время")});
  };

  TickAt(At(2026, 12, 14, 7, 30, 0));

  // In due order: both tasks of 07:30:00, then the one of 07:30:05.
  EXPECT_EQ(Runner.Events,
            (QStringList{QStringLiteral("start:Долгое"), QStringLiteral("end:Долгое"),
                         QStringLiteral("start:Следом"), QStringLiteral("end:Следом"),
                         QStringLiteral("start:Во время"), QStringLiteral("end:Во время")}));
  EXPECT_EQ(Runner.HandOvers.last(), QStringLiteral("Во время:delivery:2"));
  EXPECT_EQ(LogMessages(),
            (QStringList{
                QStringLiteral(" -> Выполняю задание \"Долгое\""),
                QStringLiteral(" -> Задание \"Во время\" ожидает завершения текущего задания"),
                QStringLiteral(" -> Выполняю задание \"Следом\""),
                QStringLiteral(" -> Выполняю задание \"Во время\""),
            }));
  // The queue is emptied once the queued run is done.
  EXPECT_TRUE(Controller.Runs().WaitingRuns().isEmpty());
  EXPECT_EQ(ReadKey(QStringLiteral("Во время"), QStringLiteral("Done")), DoneWord);
}

TEST_F(SchedulerTest, ATaskDueWhileADiscIsWrittenRunsOnceTheWriteHasEnded) {
  AddTask(QStringLiteral("Диск"), 1, QStringLiteral("07:30:00"), 1);
  AddTask(QStringLiteral("Папка"), 1, QStringLiteral("07:30:01"));
  Controller.ReloadTaskList();
  // With LeaveBusy, Busy stays set after the hand-over, as when a disc is still being written.
  Runner.LeaveBusy = true;  // the burner goes on writing after the hand-over
  TickAt(At(2026, 12, 14, 7, 30, 0));
  Runner.LeaveBusy = false;

  // While Busy, "Папка", due at 07:30:01, is not handed over at 07:30:01 or 07:30:02, and the last
  // log line says it is waiting.
  TickAt(At(2026, 12, 14, 7, 30, 1));
  TickAt(At(2026, 12, 14, 7, 30, 2));
  EXPECT_EQ(Runner.HandOvers, QStringList{QStringLiteral("Диск:delivery:1")});
  EXPECT_TRUE(Log().last().endsWith(
      QStringLiteral(" -> Задание \"Папка\" ожидает завершения текущего задания")));

  Controller.Busy = false;  // the write-done report
  // Clearing Busy lets the next tick hand over the waiting task.
  TickAt(At(2026, 12, 14, 7, 30, 3));
  EXPECT_EQ(Runner.HandOvers,
            (QStringList{QStringLiteral("Диск:delivery:1"), QStringLiteral("Папка:folder:0")}));
}

TEST_F(SchedulerTest, AWaitingTaskThatWasDeletedOrRunMeanwhileIsNotRun) {
  AddTask(QStringLiteral("Долгое"), 1, QStringLiteral("07:30:00"));
  AddTask(QStringLiteral("Удалённое"), 1, QStringLiteral("07:30:01"));
  AddTask(QStringLiteral("Сделанное"), 1, QStringLiteral("07:30:01"));
  Controller.ReloadTaskList();
  // Both 07:30:01 tasks are queued inside the long run. Then one is deleted from the store and the
  // other marked done for the day, and neither runs when the long run ends.
  Runner.During = [&](const QString& name) {
    if (name != QStringLiteral("Долгое")) return;
    TickAt(At(2026, 12, 14, 7, 30, 1));
    ASSERT_EQ(Controller.Runs().WaitingRuns().size(), 2);
    Store().DeleteTask(QStringLiteral("Удалённое"));
    Store().MarkDone(QStringLiteral("Сделанное"), KindWord(1), QStringLiteral("14.12.2026"));
  };
  TickAt(At(2026, 12, 14, 7, 30, 0));
  EXPECT_EQ(Runner.HandOvers, QStringList{QStringLiteral("Долгое:folder:0")});
  EXPECT_TRUE(Controller.Runs().WaitingRuns().isEmpty());
}

TEST_F(SchedulerTest, ARunNowAskedForDuringARunStartsAfterIt) {
  AddTask(QStringLiteral("Долгое"), 1, QStringLiteral("07:30:00"));
  AddTask(QStringLiteral("Вручную"), 1, QStringLiteral("12:00:00"));
  Controller.ReloadTaskList();
  Store().MarkDone(QStringLiteral("Вручную"), KindWord(1), QStringLiteral("14.12.2026"));
  // A user Submit during the run is queued behind it and runs even though its task is already done
  // today.
  Runner.During = [&](const QString& name) {
    if (name != QStringLiteral("Долгое")) return;
    // run-now while the long run goes on
    Controller.Runs().Submit(
        TRunRequest{TRunKind::Backup, QStringLiteral("Вручную"), TDestinationKind::Folder, TRunOrigin::User, {}, {}});
  };
  TickAt(At(2026, 12, 14, 7, 30, 0));
  EXPECT_EQ(Runner.Events,
            (QStringList{QStringLiteral("start:Долгое"), QStringLiteral("end:Долгое"),
                         QStringLiteral("start:Вручную"), QStringLiteral("end:Вручную")}))
      << "a run-now runs even when the task is done";
}

TEST_F(SchedulerTest, ATaskWithAnUnknownDestinationIsNeitherAnnouncedNorRun) {
  AddTask(QStringLiteral("Странное"), 1, QStringLiteral("07:30:00"));
  // TypeOutput 3 is written straight into the store, a value that AddTask never uses here, so the
  // task gets neither a log line nor a hand-over.
  WriteKey(QStringLiteral("Странное"), QStringLiteral("TypeOutput"), QStringLiteral("3"));
  Controller.ReloadTaskList();
  TickAt(At(2026, 12, 14, 7, 30, 0));
  EXPECT_TRUE(Runner.HandOvers.isEmpty());
  EXPECT_TRUE(Log().isEmpty());
}

TEST_F(SchedulerTest, TheStartIsAnnouncedWithABalloonBeforeTheHandOver) {
  AddTask(QStringLiteral("Документы"), 1, QStringLiteral("07:30:00"));
  Controller.ReloadTaskList();
  // With TrayOn set, the balloon and CurrentTaskName must already be in place when the runner's
  // During runs, which proves the announcement comes before the hand-over.
  Controller.Settings.TrayOn = true;
  Runner.During = [&](const QString&) {
    EXPECT_EQ(View.Balloons, QStringList{QStringLiteral("Выполняю задание \"Документы\" ...")});
    EXPECT_EQ(View.BalloonTitles, QStringList{QStringLiteral("Arkwell")});
    EXPECT_EQ(Controller.CurrentTaskName, QStringLiteral("Документы"));
  };
  TickAt(At(2026, 12, 14, 7, 30, 0));
  EXPECT_EQ(Runner.HandOvers.size(), 1);
}

TEST_F(SchedulerTest, SettingsAreReadAgainOnEveryTick) {
  AddTask(QStringLiteral("А"), 1, QStringLiteral("07:30:00"));
  Controller.ReloadTaskList();
  // The settings file is written directly with CRLF lines. The next tick reads TrayOn from it
  // without any reload call.
  QFile ini(Controller.AppPaths().SettingsIni());
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[Settings]\r\nTrayOn=1\r\n");
  ini.close();
  TickAt(At(2026, 12, 14, 7, 0, 0));
  EXPECT_TRUE(Controller.Settings.TrayOn);
}

TEST_F(SchedulerTest, AnUnreadableTaskFileIsReportedOnceNotEverySecond) {
  AddTask(QStringLiteral("А"), 1, QStringLiteral("07:30:00"));
  Controller.ReloadTaskList();
  ASSERT_TRUE(QFile::remove(Controller.AppPaths().BaseDat()));
  // The task file is replaced by a folder of the same name, so it exists but cannot be read. Three
  // ticks log one line and hand over nothing.
  ASSERT_TRUE(QDir().mkdir(Controller.AppPaths().BaseDat()));  // there, but not a file

  for (int s = 0; s < 3; ++s) TickAt(At(2026, 12, 14, 7, 29, s));
  EXPECT_EQ(
      LogMessages(),
      QStringList{QStringLiteral(" -> Не удалось проверить расписание: файл Base.dat недоступен")});
  EXPECT_TRUE(Runner.HandOvers.isEmpty());
}

}  // namespace
