/*
 * Loads a profile INI file into memory as a preamble plus an ordered list of sections, each
 * keeping its raw lines, so comments and lines the program never reads are written back. Reload
 * rebuilds both lists from disk. The readers and WriteString work on the first section and key
 * whose names match. Text joins the blocks back together with CR LF, and Save passes that text, in
 * the stored encoding, to WriteFileIfChanged.
 */
#include "store/profile_ini_file.h"

#include <QFile>
#include <QFileInfo>

#include "platform/stored_text.h"
#include "store/ini_text.h"

namespace {

// The section a trimmed line opens, or a null string when it opens none.
QString SectionHeader(const QString& trimmed) {
  if (!trimmed.startsWith(QLatin1Char('['))) return QString();
  const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
  if (close < 0) return QString();
  QString name = TrimIniText(trimmed.mid(1, close - 1));
  // A null result means "no header", so "[]" gets the empty name instead and still opens a
  // section.
  if (name.isNull()) name = QLatin1String("");
  return name;
}

// Blank lines at the end of a block only separate it from the next one;
// they are written back as a single separator.
void DropTrailingBlanks(QStringList& lines) {
  while (!lines.isEmpty() && TrimIniText(lines.last()).isEmpty()) lines.removeLast();
}

QString StripEnclosingQuotes(const QString& value) {
  if (value.size() >= 2) {
    const QChar first = value.front();
    // Both ends must hold the same quote: "'a\"" stays as it is, and "\"\"" becomes "".
    if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first) {
      return value.mid(1, value.size() - 2);
    }
  }
  return value;
}

}  // namespace

TProfileIniFile::TProfileIniFile(QString path) : Path(std::move(path)) {}

void TProfileIniFile::Reload() {
  Preamble.clear();
  Sections.clear();
  // A folder in place of the file reads as an empty document rather than as a read failure.
  if (QFileInfo(Path).isDir()) return;
  QFile file(Path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = file.readAll();
  // A read error also leaves the document empty, since both lists were cleared above.
  if (file.error() != QFileDevice::NoError) return;
  // The pointer is set again right after each append, because appending to Sections may move the
  // sections it holds.
  QStringList* current = &Preamble;
  for (const QString& line : SplitIniLines(DecodeStoredText(bytes))) {
    const QString name = SectionHeader(TrimIniText(line));
    if (!name.isNull()) {
      Sections.append(Section{name, {}});
      current = &Sections.last().Lines;
    } else {
      current->append(line);
    }
  }
  DropTrailingBlanks(Preamble);
  for (Section& section : Sections) DropTrailingBlanks(section.Lines);
}

QString TProfileIniFile::ReadString(const QString& section, const QString& name,
                                    const QString& def) const {
  const Section* found = Find(section);
  if (found == nullptr) return def;
  const qsizetype index = FindIniEntry(found->Lines, name, true);
  if (index < 0) return def;
  const QString& line = found->Lines.at(index);
  const QString value =
      StripEnclosingQuotes(TrimIniText(line.mid(line.indexOf(QLatin1Char('=')) + 1)));
  // The value is cut only after trimming and unquoting, so at most 2047 characters of the unquoted
  // value are returned.
  return value.left(MaxValueLength);
}

bool TProfileIniFile::HasKey(const QString& section, const QString& name) const {
  const Section* found = Find(section);
  return found != nullptr && FindIniEntry(found->Lines, name, true) >= 0;
}

bool TProfileIniFile::WriteString(const QString& section, const QString& name,
                                  const QString& value) {
  // A value holding a break would come back from Reload as extra lines.
  if (HasLineBreak(section) || HasLineBreak(name) || HasLineBreak(value)) return false;
  Section* target = Find(section);
  if (target == nullptr) {
    Sections.append(Section{section, {}});
    target = &Sections.last();
  }
  const QString line = name + QLatin1Char('=') + value;
  // Keys are compared trimmed, so " Key =x" is found for "Key" and is then rewritten as
  // "Key=value".
  const qsizetype index = FindIniEntry(target->Lines, name, true);
  if (index >= 0) {
    target->Lines[index] = line;
  } else {
    target->Lines.append(line);
  }
  return true;
}

void TProfileIniFile::EraseSection(const QString& section) {
  // A hand-edited file may repeat a section; none of the copies survives.
  Sections.removeIf([&](const Section& candidate) { return SameIniName(candidate.Name, section); });
}

QString TProfileIniFile::Text() const {
  static const QString crlf = QStringLiteral("\r\n");
  QStringList blocks;
  // Example: preamble "; c" and section A holding "k=v" give "; c\r\n\r\n[A]\r\nk=v\r\n".
  if (!Preamble.isEmpty()) blocks << Preamble.join(crlf) + crlf;
  for (const Section& section : Sections) {
    QString block = QLatin1Char('[') + section.Name + QLatin1Char(']') + crlf;
    for (const QString& line : section.Lines) block += line + crlf;
    blocks << block;
  }
  return blocks.join(crlf);
}

bool TProfileIniFile::Save(QString* error) const {
  return WriteFileIfChanged(Path, EncodeStoredText(Text()), error);
}

const TProfileIniFile::Section* TProfileIniFile::Find(const QString& section) const {
  for (const Section& candidate : Sections) {
    if (SameIniName(candidate.Name, section)) return &candidate;
  }
  return nullptr;
}

TProfileIniFile::Section* TProfileIniFile::Find(const QString& section) {
  // The cast is valid because this overload is only called on a non-const object.
  return const_cast<Section*>(std::as_const(*this).Find(section));
}
