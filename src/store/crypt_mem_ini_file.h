#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>
#include <stdexcept>

#include "platform/file_stamp.h"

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
  // then unchanged (written through a temporary file and a rename). A file
  // that already holds these bytes is not written at all.
  void SaveToFile(const QString& path) const;

  // The file's bytes as stored (scrambled). Throws TStoreError as
  // LoadFromFile does. `stamp` receives the file's stamp when it did not
  // change while it was read.
  static QByteArray ReadDiskImage(const QString& path, std::optional<TFileStamp>* stamp = nullptr);
  // Replaces the content by that of a disk image.
  void LoadFromDiskImage(QByteArray bytes);
  // The bytes SaveToFile writes.
  QByteArray DiskImage() const;
  // True when this is an unchanged copy of `other`: the two still share
  // their memory, which every change would have ended. False says nothing.
  bool IsUnchangedCopyOf(const TCryptMemIniFile& other) const;

  // Parses plain (unscrambled, decoded) INI text, replacing the content.
  void SetText(const QString& text);
  // The plain text: sections with their lines, an empty line after each,
  // CR LF after every line; "" for an empty document.
  QString Text() const;

  QStringList ReadSections() const;
  bool SectionExists(const QString& section) const;
  // The raw lines of a section (name=value, or lines without "=").
  QStringList ReadSectionLines(const QString& section) const;
  // How many lines ReadSectionLines would return.
  qsizetype SectionLineCount(const QString& section) const;
  QString ReadString(const QString& section, const QString& name, const QString& def) const;
  int ReadInteger(const QString& section, const QString& name, int def) const;
  void WriteString(const QString& section, const QString& name, const QString& value);
  void WriteInteger(const QString& section, const QString& name, int value);
  void EraseSection(const QString& section);
  void DeleteKey(const QString& section, const QString& name);

 private:
  // One line, a stretch of Chars: a loaded document is not cut into
  // thousands of small strings, since every tick loads it.
  struct TLine {
    qsizetype Start = 0;
    qsizetype Size = 0;
    qsizetype Eq = -1;  // where the first "=" is, from Start; -1 when none
  };
  // A stretch of LoadedLines.
  struct TRun {
    qsizetype First = 0;
    qsizetype Count = 0;
  };
  // A section's lines are its runs of loaded lines, then the lines added
  // since. Loading gives a section one run (one more for each repeated
  // header), so it needs no list of its own.
  struct TSection {
    QString Name;
    // Of the case-folded name (FoldedIniNameHash). A name holding surrogates
    // has none and is found by comparing with every name.
    size_t Hash = 0;
    bool Hashed = false;
    TRun Loaded;
    QVector<TRun> MoreLoaded;
    QVector<TLine> Added;
  };
  // Where a line of a section is kept: LoadedLines or the section's Added.
  struct TLineAt {
    bool InAdded = false;
    qsizetype Index = -1;
  };

  void Clear();
  QStringView LineText(const TLine& line) const;
  // Calls `visit(line, where)` for the lines of `section` in order until it
  // returns true; returns whether one did.
  template <typename Visit>
  bool VisitLines(const TSection& section, Visit visit) const;
  qsizetype LineCount(const TSection& section) const;
  // Index -1 when the section has no entry of that name.
  TLineAt FindEntry(const TSection& section, QStringView name) const;
  // Appends the text of a new line to Chars.
  TLine AddLine(QStringView name, QStringView value);
  // -1 when there is no such section.
  qsizetype Position(QStringView section) const;
  qsizetype Position(QStringView section, bool hashed, size_t hash) const;
  qsizetype FindOrAdd(QStringView section, bool* added = nullptr);
  void AddToIndex(qsizetype position);
  void RebuildIndex(qsizetype capacity);

  // The loaded text, then the text of every line written since.
  QString Chars;
  // The lines as loaded, in file order (section headers among them, in no
  // run).
  QVector<TLine> LoadedLines;
  // In file order.
  QVector<TSection> Sections;
  // Section positions + 1 (0: free) by the hash of the folded name, with
  // linear probing, so that finding a section does not compare it with every
  // other: loading n sections would otherwise take n * n comparisons. The
  // size is a power of two, at least twice the number of hashed sections.
  QVector<qsizetype> Slots;
  qsizetype HashedCount = 0;
};

// Integer text as the stored files read it: signed 32-bit decimal; a value of
// more than two characters starting "0x"/"0X", or a value starting "$", is
// hexadecimal. Returns false when the text is not such a number.
bool ParseStoredInteger(const QString& text, int& value);
