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

QStringView TrimIniView(QStringView text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && IsTrimmed(text.at(begin))) ++begin;
  while (end > begin && IsTrimmed(text.at(end - 1))) --end;
  return text.sliced(begin, end - begin);
}

QString TrimIniText(const QString& text) {
  const QStringView trimmed = TrimIniView(text);
  // The untouched text is shared, not copied.
  if (trimmed.size() == text.size()) return text;
  return trimmed.toString();
}

bool SameIniName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool FoldIniName(QStringView name, QString& folded) {
  folded.resize(name.size());
  QChar* out = folded.data();
  for (const QChar c : name) {
    const char16_t code = c.unicode();
    if (code < 0x80) {
      *out++ = QChar(code >= u'A' && code <= u'Z' ? char16_t(code + (u'a' - u'A')) : code);
    } else if (c.isSurrogate()) {
      return false;
    } else {
      // A character of the BMP folds to one of the BMP, the way a
      // case-insensitive comparison folds it.
      *out++ = c.toCaseFolded();
    }
  }
  return true;
}

qsizetype FindIniEntry(const QStringList& lines, const QString& name, bool trimKeys) {
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines.at(i);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QStringView key =
        trimKeys ? TrimIniView(QStringView(line).first(eq)) : QStringView(line).first(eq);
    if (SameIniName(key, name)) return i;
  }
  return -1;
}

bool HasLineBreak(const QString& text) {
  return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}
