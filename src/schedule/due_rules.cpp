#include "schedule/due_rules.h"

#include "store/backup_task.h"
#include "store/crypt_mem_ini_file.h"

TTickTexts TTickTexts::At(const QDateTime& now) {
  // Fixed patterns, not the locale's: they must render exactly as the stored
  // times and dates were written.
  TTickTexts texts;
  texts.Time = now.toString(QStringLiteral("hh:mm:ss"));
  texts.Today = now.toString(QStringLiteral("dd.MM.yyyy"));
  texts.Day = now.toString(QStringLiteral("dd"));
  texts.Midnight = texts.Time;
  return texts;
}

QString MonthDayText(int everyMonth) {
  QString text = QString::number(everyMonth);
  if (text.size() == 1) text.prepend(QLatin1Char('0'));
  return text;
}

bool IsTaskDue(const TCryptMemIniFile& doc, const QString& name, const TTickTexts& texts, int weekday) {
  auto text = [&](const char* key) { return doc.ReadString(name, QString::fromLatin1(key), QString()); };
  auto number = [&](const char* key) { return doc.ReadInteger(name, QString::fromLatin1(key), 0); };

  if (text("Done") != NotDoneWord) return false;
  switch (number("Type")) {
    case 0:
      return texts.Today == text("Date") && texts.Time == text("Time");
    case 1:
      return texts.Time == text("EveryDay");
    case 2:
      return weekday == number("EveryWeek") && texts.Time == text("TimeWeek");
    case 3:
      return texts.Day == MonthDayText(number("EveryMonth")) && texts.Time == text("TimeMonth");
    default:
      return false;
  }
}
