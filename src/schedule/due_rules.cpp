/*
 * Decides when a task is due by its stored schedule keys. DuePlanOf reads a task's keys once into
 * a TDuePlan; TTickTexts turns a clock reading into date texts and the span of seconds a tick
 * covers; DueSecond compares the plan with those texts, and LatestDueDay walks back from today to
 * the last due day. StoredSecondOfDay parses stored times strictly, and SkippedByClockChange finds
 * seconds a day lacks by building the moment with WallMoment and reading it back.
 */
#include "schedule/due_rules.h"

#include <algorithm>

#include "store/backup_task.h"
#include "store/crypt_mem_ini_file.h"

namespace {

// Second 3725 gives 01:02:05.
QTime TimeOfSecond(int second) { return QTime(second / 3600, second / 60 % 60, second % 60); }

QString SecondText(int second) {
  return TimeOfSecond(second).toString(QStringLiteral("hh:mm:ss"));
}

// How far back a monthly day can lie: a day 31 skips the shorter months.
constexpr int LongestMonthlyGapDays = 62;

}  // namespace

int SecondOfDay(const QTime& time) { return time.hour() * 3600 + time.minute() * 60 + time.second(); }

QDateTime WallMoment(const QDate& day, int second) { return QDateTime(day, TimeOfSecond(second)); }

bool SkippedByClockChange(const QDate& day, int second) {
  const QDateTime moment = WallMoment(day, second);
  // A second in the hour skipped when clocks go forward comes back as a later time, so its second
  // differs; an invalid moment or one that falls on another day counts as skipped too.
  return !moment.isValid() || moment.date() != day || SecondOfDay(moment.time()) != second;
}

TTickTexts TTickTexts::RestOfDay(const QDate& day, int fromSecond) {
  // At fills Today and Day for that day; the span is then widened back to fromSecond.
  TTickTexts texts = At(WallMoment(day, 86399));
  texts.Time = QStringLiteral("23:59:59");
  // The clamp keeps a negative fromSecond, or one past 86399, inside the day.
  texts.FromSecond = std::clamp(fromSecond, 0, 86399);
  texts.ToSecond = 86399;
  texts.Midnight = SecondText(texts.FromSecond);
  texts.PastDay = true;
  return texts;
}

TTickTexts TTickTexts::At(const QDateTime& now) { return Span(now, now); }

TTickTexts TTickTexts::Span(const QDateTime& from, const QDateTime& now) {
  // Fixed patterns, not the locale's: they must render exactly as the stored
  // times and dates were written.
  TTickTexts texts;
  texts.Time = now.toString(QStringLiteral("hh:mm:ss"));
  texts.Today = now.toString(QStringLiteral("dd.MM.yyyy"));
  texts.Day = now.toString(QStringLiteral("dd"));
  texts.ToSecond = SecondOfDay(now.time());
  // From yesterday 23:50 to now 00:00:05 the span is 0..5; a from later today than now is cut to
  // now, and a from on a later day leaves only now.
  if (from.date() < now.date()) {
    texts.FromSecond = 0;
  } else if (from.date() == now.date()) {
    texts.FromSecond = std::min(SecondOfDay(from.time()), texts.ToSecond);
  } else {
    texts.FromSecond = texts.ToSecond;
  }
  texts.Midnight = SecondText(texts.FromSecond);
  return texts;
}

int StoredSecondOfDay(const QString& text) {
  // "7:05:00" fails on length here; "24:00:00" passes these checks but fails the range check
  // below.
  if (text.size() != 8 || text[2] != QLatin1Char(':') || text[5] != QLatin1Char(':')) return -1;
  int parts[3] = {};
  for (int p = 0; p < 3; ++p) {
    const QChar high = text[p * 3];
    const QChar low = text[p * 3 + 1];
    if (high < QLatin1Char('0') || high > QLatin1Char('9') || low < QLatin1Char('0') ||
        low > QLatin1Char('9'))
      return -1;
    parts[p] = (high.unicode() - u'0') * 10 + (low.unicode() - u'0');
  }
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return -1;
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

QString MonthDayText(int everyMonth) {
  QString text = QString::number(everyMonth);
  // 5 gives "05", 12 gives "12", 0 gives "00", which never equals a day text.
  if (text.size() == 1) text.prepend(QLatin1Char('0'));
  return text;
}

TDuePlan DuePlanOf(const TCryptMemIniFile& doc, const QString& name) {
  // The document finds a section by an index, so each key is read where it
  // stands, without copying the section's lines.
  auto text = [&](const QString& key) { return doc.ReadString(name, key, QString()); };
  auto number = [&](const QString& key) { return doc.ReadInteger(name, key, 0); };
  TDuePlan plan;
  plan.NotDone = text(QStringLiteral("Done")) == NotDoneWord;
  plan.DateDone = text(QStringLiteral("DateDone")).trimmed();
  plan.Kind = ScheduleKindOf(number(QStringLiteral("Type")));
  plan.Destination = DestinationKindOf(number(QStringLiteral("TypeOutput")));
  // With an unknown Type, Second stays -1, so DueSecond and LatestDueDay never find the task due.
  if (!plan.Kind) return plan;
  switch (*plan.Kind) {
    case TScheduleKind::Once:
      plan.Date = text(QStringLiteral("Date"));
      plan.Second = StoredSecondOfDay(text(QStringLiteral("Time")));
      break;
    case TScheduleKind::Daily:
      plan.Second = StoredSecondOfDay(text(QStringLiteral("EveryDay")));
      break;
    case TScheduleKind::Weekly:
      plan.EveryWeek = number(QStringLiteral("EveryWeek"));
      plan.Second = StoredSecondOfDay(text(QStringLiteral("TimeWeek")));
      break;
    case TScheduleKind::Monthly:
      plan.MonthDay = MonthDayText(number(QStringLiteral("EveryMonth")));
      plan.Second = StoredSecondOfDay(text(QStringLiteral("TimeMonth")));
      break;
  }
  return plan;
}

int DueSecond(const TDuePlan& plan, const TTickTexts& texts, int weekday) {
  if (plan.Second < 0 || !plan.Kind) return -1;
  const bool repeating = *plan.Kind != TScheduleKind::Once;
  // Read as (repeating && PastDay) ? ... : NotDone: a repeating task seen from a past day is done
  // when DateDone equals that day; in every other case the "Done" key decides.
  const bool notDone = repeating && texts.PastDay ? plan.DateDone != texts.Today : plan.NotDone;
  if (!notDone) return -1;
  // A stored time is due when the second it names lies in the span: the
  // same as its text equalling the time text of one of the span's seconds.
  const int inSpan =
      plan.Second >= texts.FromSecond && plan.Second <= texts.ToSecond ? plan.Second : -1;
  switch (*plan.Kind) {
    case TScheduleKind::Once:
      return texts.Today == plan.Date ? inSpan : -1;
    case TScheduleKind::Daily:
      return inSpan;
    case TScheduleKind::Weekly:
      return weekday == plan.EveryWeek ? inSpan : -1;
    case TScheduleKind::Monthly:
      return texts.Day == plan.MonthDay ? inSpan : -1;
  }
  return -1;
}

std::optional<QDate> LatestDueDay(const TDuePlan& plan, const QDate& today, int second) {
  if (!plan.Kind || plan.Second < 0) return std::nullopt;
  // Today counts only when its time has passed.
  const auto passed = [&](const QDate& day) { return day < today || plan.Second < second; };
  switch (*plan.Kind) {
    case TScheduleKind::Once: {
      // Parsed with the same pattern the date is stored in; a date that does not parse is never
      // due.
      const QDate date = QDate::fromString(plan.Date, QStringLiteral("dd.MM.yyyy"));
      if (!date.isValid() || date > today || !passed(date)) return std::nullopt;
      return date;
    }
    case TScheduleKind::Daily:
      return passed(today) ? today : today.addDays(-1);
    case TScheduleKind::Weekly:
      if (plan.EveryWeek < 1 || plan.EveryWeek > 7) return std::nullopt;
      // Eight days back covers today's weekday whose time has not passed yet: a Monday task asked
      // on Monday before its time gets the Monday before.
      for (int back = 0; back <= 7; ++back) {
        const QDate day = today.addDays(-back);
        if (day.dayOfWeek() == plan.EveryWeek && passed(day)) return day;
      }
      return std::nullopt;
    case TScheduleKind::Monthly:
      // A day text that never matches ("00", "32") gives none after the full walk; "31" asked on
      // May 1 finds March 31, 31 days back.
      for (int back = 0; back <= LongestMonthlyGapDays; ++back) {
        const QDate day = today.addDays(-back);
        if (day.toString(QStringLiteral("dd")) == plan.MonthDay && passed(day)) return day;
      }
      return std::nullopt;
  }
  return std::nullopt;
}
