#include "store/crypt_mem_ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <limits>

#include "platform/stored_text.h"
#include "store/ini_text.h"

void TCryptMemIniFile::Scramble(QByteArray& bytes) {
  for (char& byte : bytes)
    byte = static_cast<char>(static_cast<unsigned char>(byte) ^ ScrambleMask);
}

void TCryptMemIniFile::LoadFromFile(const QString& path) {
  Sections.clear();
  Index.clear();
  if (QFileInfo(path).isDir())
    throw TStoreError(QStringLiteral("Не удалось прочитать \"%1\": на месте файла папка")
                          .arg(path)
                          .toStdString());
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw TStoreError(QStringLiteral("Не удалось открыть \"%1\": %2")
                          .arg(path, file.errorString())
                          .toStdString());
  }
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw TStoreError(QStringLiteral("Не удалось прочитать \"%1\": %2")
                          .arg(path, file.errorString())
                          .toStdString());
  }
  Scramble(bytes);
  SetText(DecodeStoredText(bytes));
}

void TCryptMemIniFile::SaveToFile(const QString& path) const {
  QByteArray bytes = EncodeStoredText(Text());
  Scramble(bytes);
  QString error;
  if (!WriteFileAtomically(path, bytes, &error)) throw TStoreError(error.toStdString());
}

namespace {

// The stored form of a trimmed line: name=value with both parts trimmed, or
// the line itself when it has no "=".
QString EntryLine(QStringView line) {
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  if (eq < 0) return line.toString();
  const QStringView name = TrimIniView(line.first(eq));
  const QStringView value = TrimIniView(line.sliced(eq + 1));
  // The usual line has nothing to trim around its "=".
  if (name.size() + 1 + value.size() == line.size()) return line.toString();
  QString entry;
  entry.reserve(name.size() + 1 + value.size());
  entry.append(name).append(QLatin1Char('=')).append(value);
  return entry;
}

}  // namespace

void TCryptMemIniFile::SetText(const QString& text) {
  Sections.clear();
  Index.clear();
  Section* current = nullptr;
  const QStringView all(text);
  qsizetype start = 0;
  while (start < all.size()) {
    // Lines end at CR LF, CR or LF.
    qsizetype end = start;
    while (end < all.size() && all[end] != QLatin1Char('\r') && all[end] != QLatin1Char('\n'))
      ++end;
    const QStringView line = TrimIniView(all.sliced(start, end - start));
    start = end + 1;
    if (end + 1 < all.size() && all[end] == QLatin1Char('\r') && all[end + 1] == QLatin1Char('\n'))
      ++start;

    if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      current = &FindOrAdd(TrimIniView(line.sliced(1, line.size() - 2)));
      continue;
    }
    if (current == nullptr) continue;
    current->Lines.append(EntryLine(line));
  }
}

QString TCryptMemIniFile::Text() const {
  static constexpr QLatin1String crlf("\r\n");
  qsizetype size = 0;
  for (const Section& section : Sections) {
    size += section.Name.size() + 6;
    for (const QString& line : section.Lines) size += line.size() + 2;
  }
  QString text;
  text.reserve(size);
  for (const Section& section : Sections) {
    text.append(QLatin1Char('[')).append(section.Name).append(QLatin1Char(']')).append(crlf);
    for (const QString& line : section.Lines) text.append(line).append(crlf);
    text.append(crlf);
  }
  return text;
}

QStringList TCryptMemIniFile::ReadSections() const {
  QStringList names;
  names.reserve(Sections.size());
  for (const Section& section : Sections) names << section.Name;
  return names;
}

bool TCryptMemIniFile::SectionExists(const QString& section) const {
  return Find(section) != nullptr;
}

QStringList TCryptMemIniFile::ReadSectionLines(const QString& section) const {
  const Section* found = Find(section);
  return found != nullptr ? found->Lines : QStringList();
}

QString TCryptMemIniFile::ReadString(const QString& section, const QString& name,
                                     const QString& def) const {
  const Section* found = Find(section);
  if (found == nullptr) return def;
  const qsizetype index = FindIniEntry(found->Lines, name, false);
  if (index < 0) return def;
  const QString& line = found->Lines.at(index);
  return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

int TCryptMemIniFile::ReadInteger(const QString& section, const QString& name, int def) const {
  int value = 0;
  return ParseStoredInteger(ReadString(section, name, QString()), value) ? value : def;
}

void TCryptMemIniFile::WriteString(const QString& section, const QString& name,
                                   const QString& value) {
  // A line break would split the entry and could even open a section of its
  // own at the next load, so such text is refused rather than stored.
  if (HasLineBreak(section) || HasLineBreak(name) || HasLineBreak(value)) {
    throw TStoreError(QStringLiteral("Перевод строки в значении [%1] %2 не может быть сохранён")
                          .arg(section, name)
                          .toStdString());
  }
  Section& target = FindOrAdd(section);
  QString line;
  line.reserve(name.size() + 1 + value.size());
  line.append(name).append(QLatin1Char('=')).append(value);
  const qsizetype index = FindIniEntry(target.Lines, name, false);
  if (index >= 0) {
    target.Lines[index] = line;
  } else {
    target.Lines << line;
  }
}

void TCryptMemIniFile::WriteInteger(const QString& section, const QString& name, int value) {
  WriteString(section, name, QString::number(value));
}

void TCryptMemIniFile::EraseSection(const QString& section) {
  const qsizetype position = Position(section);
  if (position < 0) return;
  Sections.removeAt(position);
  // Erasing is rare (a task saved or deleted); the positions after it moved.
  RebuildIndex();
}

void TCryptMemIniFile::DeleteKey(const QString& section, const QString& name) {
  Section* found = Find(section);
  if (found == nullptr) return;
  const qsizetype index = FindIniEntry(found->Lines, name, false);
  if (index >= 0) found->Lines.removeAt(index);
}

qsizetype TCryptMemIniFile::Position(QStringView section) const {
  QString key;
  if (FoldIniName(section, key)) return Index.value(key, -1);
  for (qsizetype i = 0; i < Sections.size(); ++i) {
    if (SameIniName(Sections.at(i).Name, section)) return i;
  }
  return -1;
}

const TCryptMemIniFile::Section* TCryptMemIniFile::Find(QStringView section) const {
  const qsizetype position = Position(section);
  return position >= 0 ? &Sections.at(position) : nullptr;
}

TCryptMemIniFile::Section* TCryptMemIniFile::Find(QStringView section) {
  const qsizetype position = Position(section);
  return position >= 0 ? &Sections[position] : nullptr;
}

TCryptMemIniFile::Section& TCryptMemIniFile::FindOrAdd(QStringView section) {
  if (Section* found = Find(section)) return *found;
  Sections.append(Section{section.toString(), {}});
  IndexSection(Sections.size() - 1);
  return Sections.last();
}

void TCryptMemIniFile::IndexSection(qsizetype position) {
  QString key;
  if (FoldIniName(Sections.at(position).Name, key)) Index.insert(key, position);
}

void TCryptMemIniFile::RebuildIndex() {
  Index.clear();
  for (qsizetype i = 0; i < Sections.size(); ++i) IndexSection(i);
}

namespace {

bool AllDigits(const QString& text, int base) {
  if (text.isEmpty()) return false;
  for (const QChar c : text) {
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const bool hexLetter = (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    if (!digit && !(base == 16 && hexLetter)) return false;
  }
  return true;
}

}  // namespace

bool ParseStoredInteger(const QString& text, int& value) {
  bool ok = false;
  if (text.startsWith(QLatin1Char('$')) ||
      (text.size() > 2 &&
       (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))))) {
    const QString digits = text.mid(text.startsWith(QLatin1Char('$')) ? 1 : 2);
    if (!AllDigits(digits, 16)) return false;
    // Hexadecimal gives the 32-bit pattern: $FFFFFFFF is -1.
    const qulonglong bits = digits.toULongLong(&ok, 16);
    if (!ok || bits > std::numeric_limits<uint>::max()) return false;
    value = static_cast<int>(static_cast<uint>(bits));
    return true;
  }
  const bool signedText = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'));
  if (!AllDigits(signedText ? text.mid(1) : text, 10)) return false;
  const qlonglong wide = text.toLongLong(&ok, 10);
  if (!ok || wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
    return false;
  value = static_cast<int>(wide);
  return true;
}
