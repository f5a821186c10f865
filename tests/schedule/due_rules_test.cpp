/*
 * Tests the due-time rules against one task document that the fixture parses from the Tasks text
 * before each test. IsTaskDue decides whether a named task is due at a single tick, from the texts
 * TTickTexts::At renders and the weekday it is given. DueSecond does the same over a span from
 * TTickTexts::Span and returns the due second of the day, or -1. StoredSecondOfDay parses a stored
 * time, and MonthDayText renders a monthly day. A task is never due when its schedule keys are
 * missing, its type is unknown or its section does not exist.
 */
#include "schedule/due_rules.h"

#include <gtest/gtest.h>

#include "../notify/qt_test_printers.h"
#include "store/crypt_mem_ini_file.h"

namespace {

// One task per kind, and tasks that lack their schedule keys.
const char* const Tasks = R"([Разовое]
Type=0
Done=Не выполнено
Date=20.12.2026
Time=07:30:00
[Ежедневное]
Type=1
Done=Не выполнено
EveryDay=07:30:00
[Понедельник]
Type=2
Done=Не выполнено
EveryWeek=1
TimeWeek=07:30:00
[Пятое]
Type=3
Done=Не выполнено
EveryMonth=5
TimeMonth=07:30:00
[Тридцать первое]
Type=3
Done=Не выполнено
EveryMonth=31
TimeMonth=07:30:00
[Сделано]
Type=1
Done=Выполнено
EveryDay=07:30:00
[Без времени]
Type=1
Done=Не выполнено
[Без дня]
Type=3
Done=Не выполнено
TimeMonth=07:30:00
[Без дня недели]
Type=2
Done=Не выполнено
TimeWeek=07:30:00
[Без типа]
Done=Не выполнено
Time=07:30:00
[Тип 7]
Type=7
Done=Не выполнено
EveryDay=07:30:00
)";

// A fixture that holds only the parsed document; no file or clock is involved.
class DueRulesTest : public ::testing::Test {
 protected:
  void SetUp() override { Doc.SetText(QString::fromUtf8(Tasks)); }

  // The weekday comes from Qt's dayOfWeek, where Monday is 1 and Sunday is 7, as the Monday loop
  // below depends on.
  bool Due(const char* name, const QDateTime& at) const {
    return IsTaskDue(Doc, QString::fromUtf8(name), TTickTexts::At(at), at.date().dayOfWeek());
  }
  TCryptMemIniFile Doc;
};

QDateTime At(int year, int month, int day, int h, int m, int s) {
  return QDateTime(QDate(year, month, day), QTime(h, m, s));
}

// Every text comes from one QDateTime and is zero-padded: 07:03:09 on 5 January gives "07:03:09",
// "05.01.2027" and the day "05".
TEST_F(DueRulesTest, TextsComeFromOneReadingWithFixedPatterns) {
  const TTickTexts t = TTickTexts::At(At(2027, 1, 5, 7, 3, 9));
  EXPECT_EQ(t.Time, QStringLiteral("07:03:09"));
  EXPECT_EQ(t.Today, QStringLiteral("05.01.2027"));
  EXPECT_EQ(t.Day, QStringLiteral("05"));
  EXPECT_EQ(TTickTexts::At(At(2027, 1, 5, 19, 0, 0)).Time, QStringLiteral("19:00:00"));
  EXPECT_EQ(TTickTexts::At(At(2027, 1, 6, 0, 0, 0)).Midnight, QStringLiteral("00:00:00"));
}

// Only the exact stored second counts, so one second early or late is not due. 19:30:00 is not due
// either, so the hour is not read on a 12-hour clock.
TEST_F(DueRulesTest, DailyTaskIsDueInItsSecondOnly) {
  EXPECT_TRUE(Due("Ежедневное", At(2026, 12, 14, 7, 30, 0)));
  EXPECT_FALSE(Due("Ежедневное", At(2026, 12, 14, 7, 29, 59)));
  EXPECT_FALSE(Due("Ежедневное", At(2026, 12, 14, 7, 30, 1)));
  EXPECT_FALSE(Due("Ежедневное", At(2026, 12, 14, 19, 30, 0))) << "24-hour clock";
  // The Done value in the section decides this case: "Сделано" carries the done word and is
  // skipped even at its own second.
  EXPECT_FALSE(Due("Сделано", At(2026, 12, 14, 7, 30, 0))) << "done today";
}

// A once task compares the whole dd.MM.yyyy date, so the same day a year later is not due.
TEST_F(DueRulesTest, OnceTaskIsDueOnItsDateOnly) {
  EXPECT_TRUE(Due("Разовое", At(2026, 12, 20, 7, 30, 0)));
  EXPECT_FALSE(Due("Разовое", At(2026, 12, 19, 7, 30, 0)));
  EXPECT_FALSE(Due("Разовое", At(2027, 12, 20, 7, 30, 0)));
}

// The loop covers two full weeks, so the 14th and the 21st must be the only matches.
TEST_F(DueRulesTest, WeeklyTaskForDayOneIsDueOnMondaysOnly) {
  // 14.12.2026 is a Monday.
  for (int day = 14; day <= 27; ++day) {
    const QDateTime at = At(2026, 12, day, 7, 30, 0);
    EXPECT_EQ(Due("Понедельник", at), at.date().dayOfWeek() == 1) << at.toString().toStdString();
  }
}

// EveryMonth is compared as two-digit text with the day: 5 becomes "05", which matches the 5th but
// not the 15th or the 25th.
TEST_F(DueRulesTest, MonthlyTaskMatchesTheTwoDigitDayText) {
  EXPECT_TRUE(Due("Пятое", At(2027, 1, 5, 7, 30, 0)));
  EXPECT_TRUE(Due("Пятое", At(2027, 4, 5, 7, 30, 0)));
  EXPECT_FALSE(Due("Пятое", At(2027, 1, 15, 7, 30, 0)));
  EXPECT_FALSE(Due("Пятое", At(2027, 1, 25, 7, 30, 0)));
  EXPECT_EQ(MonthDayText(5), QStringLiteral("05"));
  EXPECT_EQ(MonthDayText(31), QStringLiteral("31"));
}

// April has only 30 days, so the text "31" never matches; 31 May does.
TEST_F(DueRulesTest, MonthlyTaskForThe31stNeverRunsInApril) {
  for (QDate d(2027, 4, 1); d.month() == 4; d = d.addDays(1)) {
    EXPECT_FALSE(Due("Тридцать первое", QDateTime(d, QTime(7, 30, 0))))
        << d.toString().toStdString();
  }
  EXPECT_TRUE(Due("Тридцать первое", At(2027, 5, 31, 7, 30, 0)));
}

// "Нет такого" has no section at all. Each name is tried at midnight and at 07:30:00 on every
// December day.
TEST_F(DueRulesTest, ATaskLackingItsKeysIsNeverDue) {
  const char* names[] = {"Без времени", "Без дня", "Без дня недели",
                         "Без типа",    "Тип 7",   "Нет такого"};
  for (const char* name : names) {
    for (QDate d(2026, 12, 1); d.month() == 12; d = d.addDays(1)) {
      for (const QTime& t : {QTime(0, 0, 0), QTime(7, 30, 0)}) {
        EXPECT_FALSE(Due(name, QDateTime(d, t))) << name << " " << d.toString().toStdString();
      }
    }
  }
}

TEST_F(DueRulesTest, ASpanOfSecondsFindsTheTimeInItOnTheSameDayOnly) {
  // The weekday is taken from the end of the span, the tick's own moment.
  const auto dueIn = [&](const char* name, const QDateTime& from, const QDateTime& to) {
    return DueSecond(Doc, QString::fromUtf8(name), TTickTexts::Span(from, to),
                     to.date().dayOfWeek());
  };
  // The span 07:29:59–07:30:01 contains 07:30:00, so the result is 7*3600+30*60 = 27000. A span
  // that starts after that second or ends before it gives -1.
  EXPECT_EQ(dueIn("Ежедневное", At(2026, 12, 14, 7, 29, 59), At(2026, 12, 14, 7, 30, 1)),
            7 * 3600 + 30 * 60);
  EXPECT_EQ(dueIn("Ежедневное", At(2026, 12, 14, 7, 30, 1), At(2026, 12, 14, 9, 0, 0)), -1);
  EXPECT_EQ(dueIn("Ежедневное", At(2026, 12, 14, 7, 0, 0), At(2026, 12, 14, 7, 29, 59)), -1);
  // From an earlier day the span starts at midnight of the tick's day.
  EXPECT_GE(dueIn("Ежедневное", At(2026, 12, 13, 23, 0, 0), At(2026, 12, 14, 8, 0, 0)), 0);
  // The weekly task is found only because the span is judged with the 14th's weekday, a Monday.
  EXPECT_GE(dueIn("Понедельник", At(2026, 12, 13, 23, 0, 0), At(2026, 12, 14, 8, 0, 0)), 0);
  // A clock set back: only the tick's own second.
  EXPECT_EQ(dueIn("Ежедневное", At(2026, 12, 14, 9, 0, 0), At(2026, 12, 14, 7, 0, 0)), -1);
  // A span that crosses midnight still renders the new day's midnight text.
  EXPECT_EQ(TTickTexts::Span(At(2026, 12, 14, 23, 59, 58), At(2026, 12, 15, 0, 0, 2)).Midnight,
            QStringLiteral("00:00:00"));
}

// Only strict HH:mm:ss parses, with hours 0–23 and minutes and seconds 0–59, giving h*3600+m*60+s;
// 23:59:59 gives 86399. A single-digit hour, a missing part, 24:00:00, a 60, another separator, a
// letter, a leading space or empty text all give -1.
TEST_F(DueRulesTest, OnlyTimesTheClockRendersNameASecond) {
  const struct {
    const char* Text;
    int Second;
  } cases[] = {
      {"00:00:00", 0},   {"07:30:00", 27000}, {"23:59:59", 86399}, {"7:30:00", -1},
      {"07:30", -1},     {"24:00:00", -1},    {"07:60:00", -1},    {"07:30:60", -1},
      {"07-30-00", -1},  {"07:3a:00", -1},    {"", -1},            {" 7:30:00", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StoredSecondOfDay(QString::fromUtf8(c.Text)), c.Second) << c.Text;
}

}  // namespace
