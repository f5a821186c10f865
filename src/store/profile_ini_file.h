#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// A plain INI file read and written key by key (settings.ini): values are
// limited to 2047 characters, trimmed, and lose one pair of enclosing double
// or single quotes when read. Section and key names match without regard to
// case. The whole file is rewritten atomically on each change.
class TProfileIniFile {
 public:
  explicit TProfileIniFile(QString path);

  // Loads the file; a missing or unreadable file reads as empty.
  void Reload();

  QString ReadString(const QString& section, const QString& name, const QString& def) const;
  // Returns false when the file could not be written.
  bool WriteString(const QString& section, const QString& name, const QString& value);
  bool EraseSection(const QString& section);

 private:
  struct Section {
    QString Name;
    QStringList Lines;
  };
  bool Save() const;

  QString Path;
  QVector<Section> Sections;
};
