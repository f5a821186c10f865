#include "schedule/due_rules.h"

#include "store/backup_task.h"
#include "store/crypt_mem_ini_file.h"
#include "store/ini_text.h"

namespace {

// The keys of one task section, found once per task: the tick looks at every
// waiting task every second.
class TSectionKeys {
 public:
  TSectionKeys(const TCryptMemIniFile& doc, const QString& name)
      : Lines(doc.ReadSectionLines(name)) {}

  // As TCryptMemIniFile::ReadString and ReadInteger read them.
  QString Text(const char* key) const {
    const qsizetype index = FindIniEntry(Lines, QString::fromLatin1(key), false);
    if (index < 0) return QString();
    const QString& line = Lines.at(index);
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
  }
  int Number(const char* key) const {
    int value = 0;
    return ParseStoredInteger(Text(key), value) ? value : 0;
  }

 private:
  QStringList Lines;
};

}  // namespace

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
  const TSectionKeys keys(doc, name);
  auto text = [&](const char* key) { return keys.Text(key); };
  auto number = [&](const char* key) { return keys.Number(key); };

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
