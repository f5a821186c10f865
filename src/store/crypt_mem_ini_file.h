#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <stdexcept>

// Raised when a stored file cannot be read or written.
class TStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An in-memory INI document whose disk image is scrambled byte by byte (the
// task database). Section and key names match without regard to letter case,
// Cyrillic included. Destroying it never writes: only SaveToFile touches disk.
class TCryptMemIniFile {
 public:
  // Every byte of the file is XORed with this mask.
  static constexpr unsigned char ScrambleMask = 0x5A;
  static void Scramble(QByteArray& bytes);

  // Throws TStoreError when the file cannot be opened or read; the document
  // is then empty.
  void LoadFromFile(const QString& path);
  // Throws TStoreError when the file cannot be written; the file on disk is
  // then unchanged (written through a temporary file and a rename).
  void SaveToFile(const QString& path) const;

  // Parses plain (unscrambled, decoded) INI text, replacing the content.
  void SetText(const QString& text);
  // The plain text: sections with their lines, an empty line after each,
  // CR LF after every line; "" for an empty document.
  QString Text() const;

  QStringList ReadSections() const;
  bool SectionExists(const QString& section) const;
  // The raw lines of a section (name=value, or lines without "=").
  QStringList ReadSectionLines(const QString& section) const;
  QString ReadString(const QString& section, const QString& name, const QString& def) const;
  int ReadInteger(const QString& section, const QString& name, int def) const;
  void WriteString(const QString& section, const QString& name, const QString& value);
  void WriteInteger(const QString& section, const QString& name, int value);
  void EraseSection(const QString& section);
  void DeleteKey(const QString& section, const QString& name);

 private:
  struct Section {
    QString Name;
    QStringList Lines;
  };
  // -1 when there is no such section.
  qsizetype Position(QStringView section) const;
  const Section* Find(QStringView section) const;
  Section* Find(QStringView section);
  Section& FindOrAdd(QStringView section);
  void IndexSection(qsizetype position);
  void RebuildIndex();

  // In file order.
  QVector<Section> Sections;
  // Position in Sections by folded name (see FoldIniName), so that a lookup
  // does not compare with every section: loading a file of n sections would
  // otherwise take n * n comparisons. Names holding surrogates are not in it;
  // they are found by comparing with every name.
  QHash<QString, qsizetype> Index;
};

// Integer text as the stored files read it: signed 32-bit decimal; a value of
// more than two characters starting "0x"/"0X", or a value starting "$", is
// hexadecimal. Returns false when the text is not such a number.
bool ParseStoredInteger(const QString& text, int& value);
