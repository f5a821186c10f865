#pragma once

#include <QDateTime>
#include <QString>

class TCryptMemIniFile;

// The texts one tick compares stored values with, all from one clock reading.
struct TTickTexts {
  QString Time;      // "hh:mm:ss", 24-hour clock
  QString Today;     // "dd.MM.yyyy"
  QString Day;       // "dd"
  QString Midnight;  // "hh:mm:ss", compared with "00:00:00"

  static TTickTexts At(const QDateTime& now);
};

// Whether the task `name` of `doc` is due in the tick's second. Schedule keys
// are compared as stored, exactly; a missing key reads as "" or 0, so a task
// lacking its keys is never due. `weekday` is Monday = 1 ... Sunday = 7.
bool IsTaskDue(const TCryptMemIniFile& doc, const QString& name, const TTickTexts& texts,
               int weekday);

// "EveryMonth" as the day text it matches: decimal, a "0" in front of a
// single digit.
QString MonthDayText(int everyMonth);
