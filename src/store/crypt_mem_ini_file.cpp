#include "store/crypt_mem_ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/stored_text.h"
#include "store/ini_text.h"

void TCryptMemIniFile::Scramble(QByteArray& bytes) {
  // Eight bytes at a time: the whole database goes through here twice a
  // second.
  constexpr quint64 wideMask = 0x0101010101010101ULL * ScrambleMask;
  char* data = bytes.data();
  const qsizetype size = bytes.size();
  qsizetype i = 0;
  for (; i + 8 <= size; i += 8) {
    quint64 word = 0;
    std::memcpy(&word, data + i, 8);
    word ^= wideMask;
    std::memcpy(data + i, &word, 8);
  }
  for (; i < size; ++i)
    data[i] = static_cast<char>(static_cast<unsigned char>(data[i]) ^ ScrambleMask);
}

void TCryptMemIniFile::LoadFromFile(const QString& path) {
  Clear();
  LoadFromDiskImage(ReadDiskImage(path));
}

QByteArray TCryptMemIniFile::ReadDiskImage(const QString& path, std::optional<TFileStamp>* stamp) {
  if (stamp != nullptr) stamp->reset();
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
  const std::optional<TFileStamp> before = FileStampOf(file.handle());
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw TStoreError(QStringLiteral("Не удалось прочитать \"%1\": %2")
                          .arg(path, file.errorString())
                          .toStdString());
  }
  // A file written while it was read has no stamp the bytes belong to.
  if (stamp != nullptr && before.has_value() && FileStampOf(file.handle()) == before &&
      before->Size == bytes.size()) {
    *stamp = before;
  }
  return bytes;
}

void TCryptMemIniFile::LoadFromDiskImage(QByteArray bytes) {
  Scramble(bytes);
  const QString text = DecodeStoredText(bytes);
  // Released before parsing, to keep the memory one load takes small.
  bytes = QByteArray();
  SetText(text);
}

QByteArray TCryptMemIniFile::DiskImage() const {
  QByteArray bytes = EncodeStoredText(Text());
  Scramble(bytes);
  return bytes;
}

bool TCryptMemIniFile::IsUnchangedCopyOf(const TCryptMemIniFile& other) const {
  return Chars.isSharedWith(other.Chars) && LoadedLines.isSharedWith(other.LoadedLines) &&
         Sections.isSharedWith(other.Sections);
}

void TCryptMemIniFile::SaveToFile(const QString& path) const {
  QString error;
  if (!WriteFileIfChanged(path, DiskImage(), &error)) throw TStoreError(error.toStdString());
}

void TCryptMemIniFile::SetText(const QString& text) {
  Clear();
  // The lines stay in the text they came from; only a line whose stored
  // form differs from it (blanks around its "=") gets text of its own.
  Chars = text;
  // A section header is kept among the lines with this mark in Eq.
  constexpr qsizetype headerMark = -2;
  // About one line per 20 characters in a task database: reserving for one
  // per 16 spares the list's regrowth into fresh memory on every load.
  LoadedLines.reserve(text.size() / 16);
  qsizetype headers = 0;
  const QStringView all(text);
  const char16_t* const chars = all.utf16();
  const qsizetype size = all.size();
  qsizetype start = 0;
  while (start < size) {
    // One pass finds the end of the line (CR LF, CR or LF) and its first
    // "="; letters, above all three, take one comparison each.
    qsizetype end = start;
    qsizetype eqAt = -1;
    for (; end < size; ++end) {
      const char16_t c = chars[end];
      if (c > u'=') continue;
      if (c == u'\r' || c == u'\n') break;
      if (c == u'=' && eqAt < 0) eqAt = end;
    }
    const QStringView line = TrimIniView(all.sliced(start, end - start));
    start = end + 1;
    if (end + 1 < size && chars[end] == u'\r' && chars[end + 1] == u'\n') ++start;

    if (line.isEmpty() || line.front() == QLatin1Char(';')) continue;
    if (line.front() == QLatin1Char('[') && line.back() == QLatin1Char(']')) {
      const QStringView name = TrimIniView(line.sliced(1, line.size() - 2));
      LoadedLines.append(TLine{name.utf16() - chars, name.size(), headerMark});
      ++headers;
      continue;
    }
    const qsizetype offset = line.utf16() - chars;
    // Trimming drops no "=", so the first one of the line is still the one.
    const qsizetype eq = eqAt < 0 ? -1 : eqAt - offset;
    // The line is trimmed, so only blanks next to its "=" can change it.
    if (eq < 0 || ((eq == 0 || !IsIniBlank(line[eq - 1])) &&
                   (eq + 1 == line.size() || !IsIniBlank(line[eq + 1])))) {
      LoadedLines.append(TLine{offset, line.size(), eq});
    } else {
      LoadedLines.append(AddLine(TrimIniView(line.first(eq)), TrimIniView(line.sliced(eq + 1))));
    }
  }

  // Now that their number is known, the sections, each with the run of
  // lines after its header. Lines before the first header belong nowhere.
  Sections.reserve(headers);
  qsizetype capacity = 16;
  while (capacity < 2 * (headers + 1)) capacity *= 2;
  RebuildIndex(capacity);
  TRun* run = nullptr;
  for (qsizetype i = 0; i < LoadedLines.size(); ++i) {
    const TLine& line = LoadedLines.at(i);
    if (line.Eq != headerMark) {
      if (run != nullptr) ++run->Count;
      continue;
    }
    bool added = false;
    TSection& section =
        Sections[FindOrAdd(QStringView(Chars).sliced(line.Start, line.Size), &added)];
    // A repeated header continues the section it repeats.
    if (added) {
      section.Loaded = TRun{i + 1, 0};
      run = &section.Loaded;
    } else {
      section.MoreLoaded.append(TRun{i + 1, 0});
      run = &section.MoreLoaded.last();
    }
  }
}

QString TCryptMemIniFile::Text() const {
  qsizetype size = 0;
  for (const TSection& section : Sections) {
    size += section.Name.size() + 6;
    VisitLines(section, [&](const TLine& line, TLineAt) {
      size += line.Size + 2;
      return false;
    });
  }
  // Written straight into a buffer of the final size.
  QString text(size, Qt::Uninitialized);
  QChar* out = text.data();
  const auto put = [&out](QStringView piece) {
    std::copy(piece.begin(), piece.end(), out);
    out += piece.size();
  };
  const auto endLine = [&out] {
    *out++ = QLatin1Char('\r');
    *out++ = QLatin1Char('\n');
  };
  for (const TSection& section : Sections) {
    *out++ = QLatin1Char('[');
    put(section.Name);
    *out++ = QLatin1Char(']');
    endLine();
    VisitLines(section, [&](const TLine& line, TLineAt) {
      put(LineText(line));
      endLine();
      return false;
    });
    endLine();
  }
  return text;
}

QStringList TCryptMemIniFile::ReadSections() const {
  QStringList names;
  names.reserve(Sections.size());
  for (const TSection& section : Sections) names << section.Name;
  return names;
}

bool TCryptMemIniFile::SectionExists(const QString& section) const {
  return Position(section) >= 0;
}

QStringList TCryptMemIniFile::ReadSectionLines(const QString& section) const {
  const qsizetype position = Position(section);
  if (position < 0) return {};
  QStringList lines;
  lines.reserve(LineCount(Sections.at(position)));
  VisitLines(Sections.at(position), [&](const TLine& line, TLineAt) {
    lines << LineText(line).toString();
    return false;
  });
  return lines;
}

qsizetype TCryptMemIniFile::SectionLineCount(const QString& section) const {
  const qsizetype position = Position(section);
  return position >= 0 ? LineCount(Sections.at(position)) : 0;
}

QString TCryptMemIniFile::ReadString(const QString& section, const QString& name,
                                     const QString& def) const {
  const qsizetype position = Position(section);
  if (position < 0) return def;
  const TSection& found = Sections.at(position);
  const TLineAt at = FindEntry(found, name);
  if (at.Index < 0) return def;
  const TLine& line = at.InAdded ? found.Added.at(at.Index) : LoadedLines.at(at.Index);
  return LineText(line).sliced(line.Eq + 1).toString();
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
  // The same line again changes nothing: looked at through const access, so
  // the document stays shared with the copy it came from.
  if (const qsizetype existing = Position(section); existing >= 0) {
    const TSection& current = std::as_const(Sections)[existing];
    const TLineAt at = FindEntry(current, name);
    if (at.Index >= 0) {
      const TLine& old = at.InAdded ? current.Added.at(at.Index) : LoadedLines.at(at.Index);
      const QStringView text = LineText(old);
      if (old.Eq == name.size() && text.size() == name.size() + 1 + value.size() &&
          text.first(name.size()) == name && text.sliced(name.size() + 1) == value) {
        return;
      }
    }
  }
  TSection& target = Sections[FindOrAdd(section)];
  const TLineAt at = FindEntry(target, name);
  const TLine line = AddLine(name, value);
  if (at.Index < 0) {
    target.Added.append(line);
  } else if (at.InAdded) {
    target.Added[at.Index] = line;
  } else {
    LoadedLines[at.Index] = line;
  }
}

void TCryptMemIniFile::WriteInteger(const QString& section, const QString& name, int value) {
  WriteString(section, name, QString::number(value));
}

void TCryptMemIniFile::EraseSection(const QString& section) {
  const qsizetype position = Position(section);
  if (position < 0) return;
  // Its loaded lines stay behind in LoadedLines, in no section.
  Sections.removeAt(position);
  // Erasing is rare (a task saved or deleted); the positions after it moved.
  RebuildIndex(Slots.size());
}

void TCryptMemIniFile::DeleteKey(const QString& section, const QString& name) {
  const qsizetype position = Position(section);
  if (position < 0) return;
  TSection& target = Sections[position];
  const TLineAt at = FindEntry(target, name);
  if (at.Index < 0) return;
  // Deleting is rare (a once task marked done): the section's lines all
  // move to its own list, where one can be taken out.
  QVector<TLine> lines;
  lines.reserve(LineCount(target));
  qsizetype removed = -1;
  VisitLines(target, [&](const TLine& line, TLineAt where) {
    if (where.InAdded == at.InAdded && where.Index == at.Index) removed = lines.size();
    lines.append(line);
    return false;
  });
  lines.removeAt(removed);
  target.Loaded = TRun{};
  target.MoreLoaded.clear();
  target.Added = lines;
}

QStringView TCryptMemIniFile::LineText(const TLine& line) const {
  return QStringView(Chars).sliced(line.Start, line.Size);
}

template <typename Visit>
bool TCryptMemIniFile::VisitLines(const TSection& section, Visit visit) const {
  const auto visitRun = [&](const TRun& run) {
    for (qsizetype i = run.First; i < run.First + run.Count; ++i) {
      if (visit(LoadedLines.at(i), TLineAt{false, i})) return true;
    }
    return false;
  };
  if (visitRun(section.Loaded)) return true;
  for (const TRun& run : section.MoreLoaded) {
    if (visitRun(run)) return true;
  }
  for (qsizetype i = 0; i < section.Added.size(); ++i) {
    if (visit(section.Added.at(i), TLineAt{true, i})) return true;
  }
  return false;
}

qsizetype TCryptMemIniFile::LineCount(const TSection& section) const {
  qsizetype count = section.Loaded.Count + section.Added.size();
  for (const TRun& run : section.MoreLoaded) count += run.Count;
  return count;
}

TCryptMemIniFile::TLineAt TCryptMemIniFile::FindEntry(const TSection& section,
                                                      QStringView name) const {
  // The first line whose text before its first "=" is the name; a line
  // without "=" never matches.
  TLineAt found;
  VisitLines(section, [&](const TLine& line, TLineAt where) {
    if (line.Eq < 0 || !SameIniName(LineText(line).first(line.Eq), name)) return false;
    found = where;
    return true;
  });
  return found;
}

TCryptMemIniFile::TLine TCryptMemIniFile::AddLine(QStringView name, QStringView value) {
  const qsizetype start = Chars.size();
  Chars.append(name).append(QLatin1Char('=')).append(value);
  // A name may itself hold "=": the line then divides at that one.
  const qsizetype inName = name.indexOf(QChar(u'='));
  return TLine{start, name.size() + 1 + value.size(), inName >= 0 ? inName : name.size()};
}

void TCryptMemIniFile::Clear() {
  Chars.clear();
  LoadedLines.clear();
  Sections.clear();
  Slots.clear();
  HashedCount = 0;
}

qsizetype TCryptMemIniFile::Position(QStringView section) const {
  size_t hash = 0;
  const bool hashed = FoldedIniNameHash(section, hash);
  return Position(section, hashed, hash);
}

qsizetype TCryptMemIniFile::Position(QStringView section, bool hashed, size_t hash) const {
  if (hashed) {
    if (Slots.isEmpty()) return -1;
    const size_t mask = static_cast<size_t>(Slots.size()) - 1;
    for (size_t slot = hash & mask; Slots.at(slot) != 0; slot = (slot + 1) & mask) {
      const qsizetype position = Slots.at(slot) - 1;
      const TSection& candidate = Sections.at(position);
      if (candidate.Hash == hash && SameIniName(candidate.Name, section)) return position;
    }
    return -1;
  }
  for (qsizetype i = 0; i < Sections.size(); ++i) {
    if (SameIniName(Sections.at(i).Name, section)) return i;
  }
  return -1;
}

qsizetype TCryptMemIniFile::FindOrAdd(QStringView section, bool* added) {
  size_t hash = 0;
  const bool hashed = FoldedIniNameHash(section, hash);
  const qsizetype found = Position(section, hashed, hash);
  if (added != nullptr) *added = found < 0;
  if (found >= 0) return found;
  Sections.append(TSection{section.toString(), hash, hashed, {}, {}, {}});
  const qsizetype position = Sections.size() - 1;
  if (hashed) AddToIndex(position);
  return position;
}

void TCryptMemIniFile::AddToIndex(qsizetype position) {
  // At most half full, so that probing stays short.
  if (2 * (HashedCount + 1) > Slots.size()) {
    RebuildIndex(std::max<qsizetype>(16, 2 * Slots.size()));
    return;
  }
  const size_t mask = static_cast<size_t>(Slots.size()) - 1;
  size_t slot = Sections.at(position).Hash & mask;
  while (Slots.at(slot) != 0) slot = (slot + 1) & mask;
  Slots[slot] = position + 1;
  ++HashedCount;
}

void TCryptMemIniFile::RebuildIndex(qsizetype capacity) {
  Slots.fill(0, capacity);
  HashedCount = 0;
  if (capacity == 0) return;
  const size_t mask = static_cast<size_t>(capacity) - 1;
  for (qsizetype i = 0; i < Sections.size(); ++i) {
    if (!Sections.at(i).Hashed) continue;
    size_t slot = Sections.at(i).Hash & mask;
    while (Slots.at(slot) != 0) slot = (slot + 1) & mask;
    Slots[slot] = i + 1;
    ++HashedCount;
  }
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
