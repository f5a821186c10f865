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

bool IsIniBlank(QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7F || c.isSpace(); }

QStringView TrimIniView(QStringView text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && IsIniBlank(text.at(begin))) ++begin;
  while (end > begin && IsIniBlank(text.at(end - 1))) --end;
  return text.sliced(begin, end - begin);
}

QString TrimIniText(const QString& text) {
  const QStringView trimmed = TrimIniView(text);
  // The untouched text is shared, not copied.
  if (trimmed.size() == text.size()) return text;
  return trimmed.toString();
}

namespace {

// One character folded as a case-insensitive comparison folds it; false for
// a surrogate, which that comparison folds together with its neighbour.
bool FoldIniChar(QChar c, char16_t& folded) {
  const char16_t code = c.unicode();
  if (code < 0x80) {
    folded = code >= u'A' && code <= u'Z' ? char16_t(code + (u'a' - u'A')) : code;
    return true;
  }
  // Russian names are the common case: Ѐ..Џ and А..Я fold to ѐ..џ and а..я.
  if (code >= 0x0400 && code <= 0x045F) {
    folded = code < 0x0410 ? char16_t(code + 0x50) : code < 0x0430 ? char16_t(code + 0x20) : code;
    return true;
  }
  if (c.isSurrogate()) return false;
  // A character of the BMP folds to one of the BMP.
  folded = c.toCaseFolded().unicode();
  return true;
}

}  // namespace

bool SameIniName(QStringView a, QStringView b) {
  // Characters are folded one UTF-16 unit for one, so names of different
  // lengths never match.
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    char16_t x = 0;
    char16_t y = 0;
    if (!FoldIniChar(a[i], x) || !FoldIniChar(b[i], y)) {
      // From the first surrogate on (no character before it pairs with it)
      // the library compares, folding whole characters beyond the BMP.
      return a.sliced(i).compare(b.sliced(i), Qt::CaseInsensitive) == 0;
    }
    if (x != y) return false;
  }
  return true;
}

bool FoldIniName(QStringView name, QString& folded) {
  folded.resize(name.size());
  char16_t* out = reinterpret_cast<char16_t*>(folded.data());
  for (const QChar c : name) {
    if (!FoldIniChar(c, *out++)) return false;
  }
  return true;
}

bool FoldedIniNameHash(QStringView name, size_t& hash) {
  // FNV-1a over the folded characters.
  quint64 value = 14695981039346656037ULL;
  for (const QChar c : name) {
    char16_t folded = 0;
    if (!FoldIniChar(c, folded)) return false;
    value = (value ^ folded) * 1099511628211ULL;
  }
  hash = static_cast<size_t>(value);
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
