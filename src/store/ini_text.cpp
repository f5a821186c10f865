#include "store/ini_text.h"

QStringList SplitIniLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    lines << text.mid(start, i - start);
    if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < text.size()) lines << text.mid(start);
  return lines;
}

namespace {

bool IsTrimmed(QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7F || c.isSpace(); }

}  // namespace

QString TrimIniText(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && IsTrimmed(text.at(begin))) ++begin;
  while (end > begin && IsTrimmed(text.at(end - 1))) --end;
  return text.mid(begin, end - begin);
}

bool SameIniName(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

qsizetype FindIniEntry(const QStringList& lines, const QString& name, bool trimKeys) {
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines.at(i);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QString key = trimKeys ? TrimIniText(line.left(eq)) : line.left(eq);
    if (SameIniName(key, name)) return i;
  }
  return -1;
}

bool HasLineBreak(const QString& text) {
  return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}
