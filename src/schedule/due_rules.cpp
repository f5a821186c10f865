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

bool IsTaskDue(const TCryptMemIniFile& doc, const QString& name, const TTickTexts& texts,
               int weekday) {
  // The document finds a section by an index, so each key is read where it
  // stands, without copying the section's lines.
  auto text = [&](const QString& key) { return doc.ReadString(name, key, QString()); };
  auto number = [&](const QString& key) { return doc.ReadInteger(name, key, 0); };

  if (text(QStringLiteral("Done")) != NotDoneWord) return false;
  switch (number(QStringLiteral("Type"))) {
    case 0:
      return texts.Today == text(QStringLiteral("Date")) &&
             texts.Time == text(QStringLiteral("Time"));
    case 1:
      return texts.Time == text(QStringLiteral("EveryDay"));
    case 2:
      return weekday == number(QStringLiteral("EveryWeek")) &&
             texts.Time == text(QStringLiteral("TimeWeek"));
    case 3:
      return texts.Day == MonthDayText(number(QStringLiteral("EveryMonth"))) &&
             texts.Time == text(QStringLiteral("TimeMonth"));
    default:
      return false;
  }
}
