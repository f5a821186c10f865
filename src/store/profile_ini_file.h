#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// A plain INI file with the semantics of the classic profile functions
// (settings.ini): values are limited to 2047 characters, trimmed, and lose
// one pair of enclosing double or single quotes when read. Section and key
// names match without regard to case; the first matching section and key
// win. Lines the program does not own (other sections, comments) are kept.
//
// Changes are made in memory and written with Save, whole and atomically, so
// a failed save leaves the previous file as it was.
class TProfileIniFile {
 public:
  static constexpr qsizetype MaxValueLength = 2047;

  explicit TProfileIniFile(QString path);

  // Loads the file; a missing or unreadable file (or a folder in its place)
  // reads as empty.
  void Reload();

  QString ReadString(const QString& section, const QString& name, const QString& def) const;
  bool HasKey(const QString& section, const QString& name) const;
  // Replaces the first matching key in place or appends it (creating the
  // section at the end). Returns false, changing nothing, for text holding a
  // line break, which the file cannot keep.
  bool WriteString(const QString& section, const QString& name, const QString& value);
  // Removes the section (every copy of it, should the file repeat it).
  void EraseSection(const QString& section);

  // The file text: lines before the first section, then each section, with
  // one empty line between blocks and CR LF after every line.
  QString Text() const;
  // Writes Text() in the stored encoding. Returns false (with `error`) when
  // the file could not be written.
  bool Save(QString* error = nullptr) const;

 private:
  struct Section {
    QString Name;
    QStringList Lines;
  };
  const Section* Find(const QString& section) const;
  Section* Find(const QString& section);

  QString Path;
  QStringList Preamble;
  QVector<Section> Sections;
};
