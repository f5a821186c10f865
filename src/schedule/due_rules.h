#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "store/backup_task.h"

class TCryptMemIniFile;

// The texts one tick compares stored values with, all from one clock reading,
// and the span of seconds of that day the tick stands for: from the second
// after the last one evaluated up to the tick's own, so that no second a late
// tick did not see is lost.
struct TTickTexts {
  QString Time;      // "hh:mm:ss", 24-hour clock: the tick's own second
  QString Today;     // "dd.MM.yyyy"
  QString Day;       // "dd"
  QString Midnight;  // "hh:mm:ss" of the span's first second, compared with "00:00:00"
  // Seconds of the day, both included; FromSecond <= ToSecond.
  int FromSecond = 0;
  int ToSecond = 0;
  // The span lies on a day before the tick's: the reset step has already
  // marked every repeating task not done for the new day, so whether one ran
  // on that day is told by its "DateDone".
  bool PastDay = false;

  // The span of the one second `now`.
  static TTickTexts At(const QDateTime& now);
  // The seconds from `from` up to `now`, on the day of `now`: a `from` on an
  // earlier day starts the span at midnight, one after `now` (a clock set
  // back) leaves only `now`.
  static TTickTexts Span(const QDateTime& from, const QDateTime& now);
  // The seconds of `day` from `fromSecond` to its last, seen by a tick on a
  // later day.
  static TTickTexts RestOfDay(const QDate& day, int fromSecond);
};

// The second of the day of a wall-clock time.
int SecondOfDay(const QTime& time);
// The wall-clock time `second` of `day`, as the clock shows it: a time the
// day does not have (the hour skipped when clocks go forward) becomes the
// first time after it.
QDateTime WallMoment(const QDate& day, int second);
// Whether the clocks of `day` never show `second` (it lies in the hour
// skipped when they go forward).
bool SkippedByClockChange(const QDate& day, int second);

// The second of the day a stored time text names, or -1 when the text is not
// one the clock renders ("hh:mm:ss", two digits each): such a text never
// equals a tick's time text, so the task is never due.
int StoredSecondOfDay(const QString& text);

// What the due check needs of one task, read from its keys once. A missing
// key reads as "" or 0, so a task lacking its keys is never due.
struct TDuePlan {
  bool NotDone = false;  // "Done" is "Не выполнено"
  QString DateDone;      // repeating: the day of its last successful run, as stored
  std::optional<TScheduleKind> Kind;  // none for a "Type" no kind has
  QString Date;          // once: "Date" as stored
  int Second = -1;       // the stored time of its kind, as a second of the day
  int EveryWeek = 0;
  QString MonthDay;      // monthly: "EveryMonth" as the day text it matches
  std::optional<TDestinationKind> Destination;  // none for a "TypeOutput" no kind has
};
TDuePlan DuePlanOf(const TCryptMemIniFile& doc, const QString& name);

// The second of the tick's span at which the task is due, or -1 when it is
// not due in the span. Schedule keys are compared as stored, exactly.
// `weekday` is Monday = 1 ... Sunday = 7.
int DueSecond(const TDuePlan& plan, const TTickTexts& texts, int weekday);
inline int DueSecond(const TCryptMemIniFile& doc, const QString& name, const TTickTexts& texts,
                     int weekday) {
  return DueSecond(DuePlanOf(doc, name), texts, weekday);
}
inline bool IsTaskDue(const TCryptMemIniFile& doc, const QString& name, const TTickTexts& texts,
                      int weekday) {
  return DueSecond(doc, name, texts, weekday) >= 0;
}

// The day of the task's latest due moment strictly before `second` of
// `today`, or none when it has none (a once task's date still to come, keys
// that never match). Only the schedule keys count, not whether it ran.
std::optional<QDate> LatestDueDay(const TDuePlan& plan, const QDate& today, int second);

// "EveryMonth" as the day text it matches: decimal, a "0" in front of a
// single digit.
QString MonthDayText(int everyMonth);
