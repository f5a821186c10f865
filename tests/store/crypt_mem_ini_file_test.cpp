/*
 * Tests for the masked in-memory INI document: how text is parsed and normalized, how section and
 * entry names match without regard to case across Unicode, how edits behave, which encoding a save
 * picks, and what happens when the file cannot be read or written. The two helpers apply the same
 * byte mask by hand, so a test can compare saved bytes as plain text or plant a file without going
 * through the class. TReferenceIni restates the rules the slow way, and a randomized test runs the
 * same texts and edits through both models, comparing them after every step. Tests that touch
 * files use a fixture whose temporary directory exists only for one test.
 */
#include "store/crypt_mem_ini_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <random>

#include "../platform/test_support.h"
#include "store/ini_text.h"

namespace {

// The file's bytes with the mask taken off, byte by byte.
QByteArray Unscrambled(const QString& path) {
  // XOR with a fixed byte is its own inverse, so the same operation that masks a file also unmasks
  // it.
  QByteArray bytes = ReadBytes(path);
  for (char& b : bytes) b = static_cast<char>(b ^ 0x5A);
  return bytes;
}

// Builds the bytes a saved file would hold for a given plain text. The argument is taken by value,
// so the caller's array stays as it was.
QByteArray Scrambled(QByteArray plain) {
  for (char& b : plain) b = static_cast<char>(b ^ 0x5A);
  return plain;
}

}  // namespace

// QTemporaryDir gives every test a fresh directory that is removed with the fixture, so files
// never carry over from one test to the next.
class CryptIniTest : public ::testing::Test {
 protected:
  QTemporaryDir Dir;
  QString Path() const { return Dir.filePath(QStringLiteral("Base.dat")); }
};

// Sections come out in the order they were first written and entries in the order they were added.
// Every line ends in CR LF, and each section is followed by one empty line.
TEST_F(CryptIniTest, SaveAndLoadKeepSectionsEntriesAndOrder) {
  TCryptMemIniFile doc;
  doc.WriteString(QStringLiteral("A"), QStringLiteral("Type"), QStringLiteral("0"));
  doc.WriteString(QStringLiteral("FilesA"), QStringLiteral("1"), QStringLiteral("C:\\x.txt"));
  doc.WriteInteger(QStringLiteral("FilesA"), QStringLiteral("Count"), 1);
  doc.SaveToFile(Path());
  EXPECT_EQ(Unscrambled(Path()), "[A]\r\nType=0\r\n\r\n[FilesA]\r\n1=C:\\x.txt\r\nCount=1\r\n\r\n");

  TCryptMemIniFile back;
  back.LoadFromFile(Path());
  // Reading back gives the same section order and exactly the same normalized text, so this input
  // survives a round trip unchanged.
  EXPECT_EQ(back.ReadSections(), (QStringList{QStringLiteral("A"), QStringLiteral("FilesA")}));
  EXPECT_EQ(back.Text(), doc.Text());
}

// An empty document writes a zero-byte file.
TEST_F(CryptIniTest, EmptyDocumentIsAnEmptyFile) {
  TCryptMemIniFile doc;
  doc.SaveToFile(Path());
  EXPECT_EQ(QFileInfo(Path()).size(), 0);
  // This section is written just before the load so the test can show that loading replaces the
  // document's contents rather than merging into them.
  doc.WriteString(QStringLiteral("X"), QStringLiteral("k"), QStringLiteral("v"));
  doc.LoadFromFile(Path());
  EXPECT_TRUE(doc.ReadSections().isEmpty());
}

TEST(CryptIniScramble, MaskIsItsOwnInverse) {
  QByteArray bytes;
  // Covers every byte value, including those above 0x7F, which are negative as char.
  for (int i = 0; i < 256; ++i) bytes.append(static_cast<char>(i));
  QByteArray once = bytes;
  TCryptMemIniFile::Scramble(once);
  // Byte zero comes out as the mask constant itself, and '[' becomes '[' XOR 0x5A, so each byte is
  // masked on its own with no state carried between bytes.
  EXPECT_EQ(static_cast<unsigned char>(once.at(0)), 0x5A);
  EXPECT_EQ(static_cast<unsigned char>(once.at('[')), '[' ^ 0x5A);
  TCryptMemIniFile::Scramble(once);
  EXPECT_EQ(once, bytes);
}

// Each case gives an input to SetText and the text Text() must return for it. The output always
// uses CR LF line ends and a blank line after each section, whatever line ends the input used.
TEST(CryptIniParse, LoadRules) {
  struct Case {
    const char* What;
    QString Input;
    QString Text;
  };
  // The unclosed-bracket case leaves "[B" as an ordinary line of section A, so k=v also lands in
  // A. The repeated-section case moves b=2 under the first spelling, "Backup", and Other keeps its
  // own place.
  const Case cases[] = {
      {"lines before the first section are ignored", QStringLiteral("Type=1\nloose\n[A]\nk=v\n"),
       QStringLiteral("[A]\r\nk=v\r\n\r\n")},
      {"comments and blank lines are dropped", QStringLiteral("[A]\n; note\n\n  \nk=v\n"),
       QStringLiteral("[A]\r\nk=v\r\n\r\n")},
      {"CR, LF and CR LF all end lines", QStringLiteral("[A]\rk=1\nj=2\r\ni=3"),
       QStringLiteral("[A]\r\nk=1\r\nj=2\r\ni=3\r\n\r\n")},
      {"names and values are trimmed, control characters too",
       QStringLiteral("  [  Задача  ]\t\n\t Key \x01=  value with = sign \x02\n"),
       QStringLiteral("[Задача]\r\nKey=value with = sign\r\n\r\n")},
      {"a line without = is kept as it is", QStringLiteral("[A]\njust text\n"),
       QStringLiteral("[A]\r\njust text\r\n\r\n")},
      {"a repeated section joins the first, which keeps its spelling",
       QStringLiteral("[Backup]\na=1\n[Other]\n[backup]\nb=2\n"),
       QStringLiteral("[Backup]\r\na=1\r\nb=2\r\n\r\n[Other]\r\n\r\n")},
      {"a bracket line must close", QStringLiteral("[A]\n[B\nk=v\n"),
       QStringLiteral("[A]\r\n[B\r\nk=v\r\n\r\n")},
  };
  for (const Case& c : cases) {
    // A fresh document for each case, so no case can leak sections into the next one.
    TCryptMemIniFile doc;
    doc.SetText(c.Input);
    EXPECT_EQ(doc.Text(), c.Text) << c.What;
  }
}

// Matching without case covers Cyrillic, including Ё against ё. A write under another spelling
// updates the existing entry rather than adding a new one.
TEST(CryptIniParse, NamesMatchWithoutCaseCyrillicIncluded) {
  TCryptMemIniFile doc;
  doc.SetText(QStringLiteral("[Backup]\nType=1\n[Ёлка Документы]\nВремя=10:00:00\n"));
  doc.WriteString(QStringLiteral("backup"), QStringLiteral("TYPE"), QStringLiteral("2"));
  doc.WriteString(QStringLiteral("ёЛКА документы"), QStringLiteral("время"),
                  QStringLiteral("11:00:00"));
  // The entry takes the spelling it was last written with; the section keeps its first.
  EXPECT_EQ(doc.Text(),
            QStringLiteral("[Backup]\r\nTYPE=2\r\n\r\n[Ёлка Документы]\r\nвремя=11:00:00\r\n\r\n"));
  // Reading with an all-caps section and an all-lowercase key still reaches the entry.
  EXPECT_EQ(doc.ReadString(QStringLiteral("BACKUP"), QStringLiteral("type"), QString()),
            QStringLiteral("2"));
  EXPECT_TRUE(doc.SectionExists(QStringLiteral("ЁЛКА ДОКУМЕНТЫ")));
}

TEST(CryptIniNames, FoldedFormsMatchExactlyWhenTheNamesDo) {
  // Every character of the BMP against its case variants and against the
  // first character of its folded group: the index keys, the comparison and
  // the library's case-insensitive comparison must never disagree.
  QHash<QString, QChar> groupFirst;
  // Walks all 65536 UTF-16 code units. The checks inside stop at the first disagreement and report
  // the code in hex.
  for (char32_t code = 0; code <= 0xFFFF; ++code) {
    const QChar c(static_cast<char16_t>(code));
    QString folded;
    // A lone surrogate has no case form of its own, so FoldIniName must refuse it rather than fold
    // it.
    if (c.isSurrogate()) {
      EXPECT_FALSE(FoldIniName(QString(c), folded)) << std::hex << static_cast<unsigned>(code);
      continue;
    }
    ASSERT_TRUE(FoldIniName(QString(c), folded)) << std::hex << static_cast<unsigned>(code);
    size_t hash = 0;
    ASSERT_TRUE(FoldedIniNameHash(QString(c), hash));
    // The upper, lower, title and folded forms of each character are the spellings a name could
    // plausibly arrive in.
    for (const QChar variant : {c.toUpper(), c.toLower(), c.toTitleCase(), c.toCaseFolded()}) {
      // Behind an ASCII start, which SameIniName compares on its own.
      const QString name = QStringLiteral("Ab") + c;
      const QString other = QStringLiteral("aB") + variant;
      // Qt's case-insensitive comparison serves as the oracle. SameIniName, the folded strings and
      // the hashes are all held to it.
      const bool same = QString::compare(name, other, Qt::CaseInsensitive) == 0;
      ASSERT_EQ(SameIniName(name, other), same) << std::hex << static_cast<unsigned>(code);
      QString otherFolded;
      ASSERT_TRUE(FoldIniName(QString(variant), otherFolded));
      // Two names compare equal exactly when their folded forms are equal. This is what allows
      // folded strings to serve as index keys.
      ASSERT_EQ(folded == otherFolded, same) << std::hex << static_cast<unsigned>(code);
      size_t otherHash = 0;
      ASSERT_TRUE(FoldedIniNameHash(QString(variant), otherHash));
      // Hashes only need to agree when the names match. Names that differ may still share a hash.
      if (same) {
        ASSERT_EQ(hash, otherHash) << std::hex << static_cast<unsigned>(code);
      }
    }
    // groupFirst records the first character seen for each folded form. Every later character with
    // the same folded form must compare equal to that first one, which catches a fold that joins
    // letters the comparison keeps apart.
    const auto first = groupFirst.constFind(folded);
    if (first == groupFirst.cend()) {
      groupFirst.insert(folded, c);
    } else {
      ASSERT_TRUE(SameIniName(QString(c), QString(*first)))
          << std::hex << static_cast<unsigned>(code);
    }
  }
}

TEST(CryptIniNames, SectionsAreFoundByAnySpellingAndKeepTheirFirst) {
  struct Case {
    const char* What;
    QString Stored;
    QString Asked;
    bool Same;
  };
  // These cases cover the final sigma against the capital sigma, the Kelvin sign against Latin
  // 'k', and a pair of letters outside the BMP that take two UTF-16 units each. The last two cases
  // must not match.
  const Case cases[] = {
      {"Latin", QStringLiteral("Backup"), QStringLiteral("bACKUP"), true},
      {"Cyrillic with Ё", QStringLiteral("Ёлка Документы"), QStringLiteral("ёЛКА ДОКУМЕНТЫ"), true},
      {"final sigma", QStringLiteral("Σίσυφος"), QStringLiteral("ΣΊΣΥΦΟΣ"), true},
      {"Kelvin sign", QStringLiteral("\u212Aey"), QStringLiteral("key"), true},
      {"beyond the BMP", QStringLiteral("\U00010400 A"), QStringLiteral("\U00010428 a"), true},
      {"Е is not Ё", QStringLiteral("Ёлка"), QStringLiteral("Елка"), false},
      {"a longer name", QStringLiteral("Backup"), QStringLiteral("Backup2"), false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SameIniName(c.Stored, c.Asked), c.Same) << c.What;
    TCryptMemIniFile doc;
    // The document lists First, then the stored spelling, then Last, then the asked spelling. When
    // the names match, the fourth section joins the second, so Extra=2 lands there and only three
    // sections remain.
    doc.SetText(QStringLiteral("[First]\nk=1\n[") + c.Stored +
                QStringLiteral("]\nType=1\n[Last]\nk=3\n[") + c.Asked +
                QStringLiteral("]\nExtra=2\n"));
    const QStringList expected =
        c.Same ? QStringList{QStringLiteral("First"), c.Stored, QStringLiteral("Last")}
               : QStringList{QStringLiteral("First"), c.Stored, QStringLiteral("Last"), c.Asked};
    EXPECT_EQ(doc.ReadSections(), expected) << c.What;
    // TYPE finds Type only when the asked spelling reaches the stored section. Otherwise the asked
    // section holds only Extra, and the default "-" comes back.
    EXPECT_EQ(doc.ReadString(c.Asked, QStringLiteral("TYPE"), QStringLiteral("-")),
              c.Same ? QStringLiteral("1") : QStringLiteral("-"))
        << c.What;
    EXPECT_EQ(doc.ReadString(c.Stored, QStringLiteral("extra"), QStringLiteral("-")),
              c.Same ? QStringLiteral("2") : QStringLiteral("-"))
        << c.What;

    // Erasing by the other spelling takes the section out; the sections
    // after it are still found, and writing the name again appends it.
    doc.EraseSection(c.Asked);
    // When the names match, erasing by the other spelling removes the stored section. When they
    // differ, only the asked section goes and the stored one remains.
    EXPECT_EQ(doc.SectionExists(c.Stored), !c.Same) << c.What;
    // Last sits after the erased section. Finding it checks that removing a section keeps the
    // lookup of the sections behind it correct.
    EXPECT_EQ(doc.ReadString(QStringLiteral("LAST"), QStringLiteral("k"), QString()),
              QStringLiteral("3"))
        << c.What;
    doc.WriteString(c.Asked, QStringLiteral("Type"), QStringLiteral("4"));
    // After the erase, the name is new again, so the write appends a section at the end under the
    // spelling it was given.
    EXPECT_EQ(doc.ReadSections().last(), c.Asked) << c.What;
    EXPECT_EQ(doc.ReadString(c.Asked, QStringLiteral("Type"), QString()), QStringLiteral("4"))
        << c.What;
  }
}

// 3000 iterations produce 6000 sections, checking the lookup at a size where a linear search would
// be slow.
TEST(CryptIniNames, ManySectionsLoadAndAreFoundInOrder) {
  QString text;
  for (int i = 0; i < 3000; ++i) {
    text += QStringLiteral("[Задание %1]\nType=%1\n[FILESЗадание %1]\nCount=0\n").arg(i);
  }
  // Repeats in another spelling join the first sections.
  text += QStringLiteral("[задание 7]\nLate=1\n[filesзадание 7]\nLate=2\n");
  TCryptMemIniFile doc;
  doc.SetText(text);
  const QStringList sections = doc.ReadSections();
  // Two sections per iteration gives 6000, and the lowercase repeats add none.
  ASSERT_EQ(sections.size(), 6000);
  // Iteration i produces sections 2i and 2i+1, so i = 7 gives indexes 14 and 15, with the first
  // spelling kept.
  EXPECT_EQ(sections.at(14), QStringLiteral("Задание 7"));
  EXPECT_EQ(sections.at(15), QStringLiteral("FILESЗадание 7"));
  // Steps of 37 sample about 82 tasks, each looked up by an uppercase section name and a lowercase
  // key.
  for (int i = 0; i < 3000; i += 37) {
    EXPECT_EQ(doc.ReadInteger(QStringLiteral("ЗАДАНИЕ %1").arg(i), QStringLiteral("type"), -1), i);
  }
  // The late entries were appended to the original sections, so reading under the first spelling
  // finds them.
  EXPECT_EQ(doc.ReadString(QStringLiteral("Задание 7"), QStringLiteral("Late"), QString()),
            QStringLiteral("1"));
  EXPECT_EQ(doc.ReadString(QStringLiteral("FilesЗадание 7"), QStringLiteral("Late"), QString()),
            QStringLiteral("2"));
}

namespace {

// The document rules written the slow, obvious way: a list of sections,
// every lookup a case-insensitive comparison with each name in turn, every
// line its own string.
class TReferenceIni {
 public:
  // Splits the text into lines, then replays them. A bracketed line opens or rejoins a section,
  // and every other non-blank, non-comment line inside a section is kept as an entry.
  void SetText(const QString& text) {
    Sections.clear();
    qsizetype current = -1;
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text[i] != u'\r' && text[i] != u'\n') continue;
      lines << text.mid(start, i - start);
      // CR followed by LF counts as one line end. A CR on its own, or an LF on its own, also ends
      // a line.
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
    // Text after the last line end becomes the last line. If the text ends with a line end,
    // nothing more is added.
    if (start < text.size()) lines << text.mid(start);
    for (const QString& raw : lines) {
      const QString line = Trim(raw);
      // A ';' counts as a comment only at the very start of the trimmed line.
      if (line.isEmpty() || line.startsWith(u';')) continue;
      // The line must both start with '[' and end with ']', so "[" on its own or "[B" stays an
      // ordinary line. "[]" opens a section with an empty name.
      if (line.startsWith(u'[') && line.endsWith(u']')) {
        // FindOrAdd keeps one entry per name, so a repeated header reopens the first section,
        // which keeps its first spelling.
        current = FindOrAdd(Trim(line.mid(1, line.size() - 2)));
        continue;
      }
      // Lines before the first section header are dropped.
      if (current < 0) continue;
      const qsizetype eq = line.indexOf(u'=');
      // Only the first '=' splits the line. The text on each side of it is trimmed, later '='
      // signs stay in the value, and a line without '=' is kept exactly as trimmed.
      Sections[current].second << (eq < 0 ? line
                                          : Trim(line.left(eq)) + u'=' + Trim(line.mid(eq + 1)));
    }
  }
  // Produces the same layout Text() is expected to produce: a header, the entry lines, then one
  // blank line per section, all with CR LF.
  QString Text() const {
    QString text;
    for (const auto& section : Sections) {
      text += u'[' + section.first + QStringLiteral("]\r\n");
      for (const QString& line : section.second) text += line + QStringLiteral("\r\n");
      text += QStringLiteral("\r\n");
    }
    return text;
  }
  QString Read(const QString& section, const QString& name) const {
    const qsizetype s = Find(section);
    if (s < 0) return QStringLiteral("<none>");
    const qsizetype e = Entry(s, name);
    if (e < 0) return QStringLiteral("<none>");
    const QString& line = Sections[s].second[e];
    return line.mid(line.indexOf(u'=') + 1);
  }
  // Rewrites the whole line, so the key takes the spelling of the latest write while the section
  // keeps its first spelling. Neither the name nor the value is trimmed.
  void Write(const QString& section, const QString& name, const QString& value) {
    const qsizetype s = FindOrAdd(section);
    const qsizetype e = Entry(s, name);
    if (e >= 0) {
      Sections[s].second[e] = name + u'=' + value;
    } else {
      Sections[s].second << name + u'=' + value;
    }
  }
  bool Exists(const QString& section) const { return Find(section) >= 0; }
  QStringList Lines(const QString& section) const {
    const qsizetype s = Find(section);
    return s < 0 ? QStringList() : Sections[s].second;
  }
  // Removes at most one section. Both SetText and Write go through FindOrAdd, so no name can occur
  // twice.
  void Erase(const QString& section) {
    const qsizetype s = Find(section);
    if (s >= 0) Sections.removeAt(s);
  }
  void Delete(const QString& section, const QString& name) {
    const qsizetype s = Find(section);
    if (s < 0) return;
    const qsizetype e = Entry(s, name);
    if (e >= 0) Sections[s].second.removeAt(e);
  }

 private:
  // Qt's case-insensitive comparison is the whole definition of name equality in this model.
  static bool Same(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
  }
  static QString Trim(const QString& text) {
    // Treats as blank every code up to 0x20, DEL, and anything Qt classes as a space, such as the
    // no-break space U+00A0.
    auto blank = [](QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7F || c.isSpace(); };
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    return text.mid(b, e - b);
  }
  qsizetype Find(const QString& section) const {
    for (qsizetype i = 0; i < Sections.size(); ++i) {
      if (Same(Sections[i].first, section)) return i;
    }
    return -1;
  }
  qsizetype FindOrAdd(const QString& section) {
    const qsizetype s = Find(section);
    if (s >= 0) return s;
    Sections.append({section, {}});
    return Sections.size() - 1;
  }
  // Compares each line's text before its first '=' with the name, and lines without '=' never
  // match. A name that itself contains '=', such as "b=c", therefore never finds its own line, and
  // every write of it appends another line.
  qsizetype Entry(qsizetype s, const QString& name) const {
    const QStringList& lines = Sections[s].second;
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const qsizetype eq = lines[i].indexOf(u'=');
      if (eq >= 0 && Same(lines[i].left(eq), name)) return i;
    }
    return -1;
  }

  // Each pair holds the name as first spelled and the section's lines in their order.
  QVector<std::pair<QString, QStringList>> Sections;
};

}  // namespace

TEST(CryptIniModel, RandomTextsAndEditsAgreeWithTheSlowReference) {
  // Pieces that meet the parser's and the index's edge cases: brackets,
  // "=", blanks, every line end, letters that fold (Ё, final sigma, the
  // Kelvin sign, a pair beyond the BMP) and a broken surrogate.
  const QStringList pieces = {
      QStringLiteral("["),          QStringLiteral("]"),       QStringLiteral("="),
      QStringLiteral(" "),          QStringLiteral("\t"),      QStringLiteral("\r"),
      QStringLiteral("\n"),         QStringLiteral("\r\n"),    QStringLiteral(";"),
      QStringLiteral("a"),          QStringLiteral("A"),       QStringLiteral("Ё"),
      QStringLiteral("ё"),          QStringLiteral("Σ"),       QStringLiteral("ς"),
      QStringLiteral("k"),          QStringLiteral("\u212A"),  QStringLiteral("\U00010400"),
      QStringLiteral("\U00010428"), QString(QChar(0xD801)),    QStringLiteral("\u00A0"),
      QStringLiteral("Files"),      QStringLiteral("[a]\r\n"), QStringLiteral("[A]\n"),
      QStringLiteral("[Ё]\r"),      QStringLiteral("k=v\r\n"), QStringLiteral("K = v \n"),
  };
  // The names include "b=c", which never matches its own line once written, and the empty name,
  // which matches a line starting with '='.
  const QStringList names = {
      QStringLiteral("a"),          QStringLiteral("A"),      QStringLiteral("Ё"),
      QStringLiteral("ё"),          QStringLiteral("σ"),      QStringLiteral("ς"),
      QStringLiteral("k"),          QStringLiteral("\u212A"), QStringLiteral("\U00010428"),
      QStringLiteral("\U00010400"), QStringLiteral("b=c"),    QString()};
  // A fixed seed makes every run draw the same sequence, so a failing round and step can be
  // reproduced.
  std::mt19937 random(4);
  auto pick = [&](const QStringList& list) {
    return list[static_cast<qsizetype>(random() % static_cast<unsigned>(list.size()))];
  };
  for (int round = 0; round < 400; ++round) {
    QString text;
    // Between 1 and 60 pieces per text.
    const int count = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) text += pick(pieces);
    TCryptMemIniFile doc;
    TReferenceIni reference;
    doc.SetText(text);
    reference.SetText(text);
    // Both models must agree on the parse before any edit.
    ASSERT_EQ(doc.Text(), reference.Text()) << "round " << round;
    for (int step = 0; step < 30; ++step) {
      const QString section = pick(names);
      const QString name = pick(names);
      // Writes, erases, deletes and reads are drawn with equal chance.
      switch (random() % 4) {
        case 0:
          doc.WriteString(section, name, QString::number(step));
          reference.Write(section, name, QString::number(step));
          break;
        case 1:
          doc.EraseSection(section);
          reference.Erase(section);
          break;
        case 2:
          doc.DeleteKey(section, name);
          reference.Delete(section, name);
          break;
        default:
          ASSERT_EQ(doc.ReadString(section, name, QStringLiteral("<none>")),
                    reference.Read(section, name))
              << "round " << round << " step " << step;
          ASSERT_EQ(doc.ReadSectionLines(section), reference.Lines(section))
              << "round " << round << " step " << step;
          // The line count must equal the number of lines ReadSectionLines returns, including 0
          // for a missing section.
          ASSERT_EQ(doc.SectionLineCount(section), reference.Lines(section).size());
          ASSERT_EQ(doc.SectionExists(section), reference.Exists(section))
              << "round " << round << " step " << step;
          break;
      }
      // The full text is compared after every step, so a difference shows up at the step that
      // caused it.
      ASSERT_EQ(doc.Text(), reference.Text()) << "round " << round << " step " << step;
    }
  }
}

TEST(CryptIniEdit, WriteDeleteErase) {
  TCryptMemIniFile doc;
  doc.SetText(QStringLiteral("[T]\nType=1\nDone=Не выполнено\nDateDone=\n[FilesT]\n1=/a\n"));
  // An existing entry is rewritten where it stands rather than moved to the end.
  doc.WriteString(QStringLiteral("T"), QStringLiteral("Done"),
                  QStringLiteral("Выполнено"));                                      // in place
  doc.WriteString(QStringLiteral("T"), QStringLiteral("New"), QStringLiteral("x"));  // appended
  // Writing to a missing section creates it at the end of the document.
  doc.WriteInteger(QStringLiteral("Added"), QStringLiteral("N"), -42);               // new section
  EXPECT_EQ(doc.ReadSectionLines(QStringLiteral("T")),
            (QStringList{QStringLiteral("Type=1"), QStringLiteral("Done=Выполнено"),
                         QStringLiteral("DateDone="), QStringLiteral("New=x")}));
  EXPECT_EQ(doc.ReadInteger(QStringLiteral("Added"), QStringLiteral("N"), 0), -42);

  // The key matches without regard to case. Deleting a missing key, or a key in a missing section,
  // is a no-op.
  doc.DeleteKey(QStringLiteral("T"), QStringLiteral("done"));
  doc.DeleteKey(QStringLiteral("T"), QStringLiteral("missing"));
  doc.DeleteKey(QStringLiteral("Nowhere"), QStringLiteral("Type"));
  EXPECT_EQ(doc.ReadString(QStringLiteral("T"), QStringLiteral("Done"), QStringLiteral("def")),
            QStringLiteral("def"));
  // An entry with an empty value is present, so ReadString returns the empty string rather than
  // the default.
  EXPECT_EQ(doc.ReadString(QStringLiteral("T"), QStringLiteral("DateDone"), QStringLiteral("def")),
            QString());

  // "filest" reaches FilesT. Erasing a section that does not exist changes nothing.
  doc.EraseSection(QStringLiteral("filest"));
  doc.EraseSection(QStringLiteral("Nowhere"));
  EXPECT_EQ(doc.ReadSections(), (QStringList{QStringLiteral("T"), QStringLiteral("Added")}));
  EXPECT_EQ(doc.ReadString(QStringLiteral("FilesT"), QStringLiteral("1"), QStringLiteral("def")),
            QStringLiteral("def"));
}

TEST_F(CryptIniTest, TrailingSpaceOfAValueIsLostAtTheNextLoad) {
  TCryptMemIniFile doc;
  doc.WriteString(QStringLiteral("A"), QStringLiteral("DateDone"), QStringLiteral("14.12.2026 "));
  doc.SaveToFile(Path());
  // The value is written exactly as given, trailing space included.
  EXPECT_TRUE(Unscrambled(Path()).contains("DateDone=14.12.2026 \r\n"));
  TCryptMemIniFile back;
  back.LoadFromFile(Path());
  // Loading trims values, so the space is gone after the round trip.
  EXPECT_EQ(back.ReadString(QStringLiteral("A"), QStringLiteral("DateDone"), QString()),
            QStringLiteral("14.12.2026"));
}

TEST_F(CryptIniTest, LineBreaksAreRefusedRatherThanSplittingTheFile) {
  TCryptMemIniFile doc;
  doc.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
  // A line end inside the value would end the entry, and the text after it would parse as a new
  // section on the next load. The write therefore throws TStoreError instead.
  EXPECT_THROW(doc.WriteString(QStringLiteral("A"), QStringLiteral("1"),
                               QStringLiteral("/x\n[Evil]\nType=0")),
               TStoreError);
  // A line end in a section name is refused the same way.
  EXPECT_THROW(doc.WriteString(QStringLiteral("B\r"), QStringLiteral("k"), QStringLiteral("v")),
               TStoreError);
  // The refused writes left the document exactly as it was before them.
  EXPECT_EQ(doc.Text(), QStringLiteral("[A]\r\nk=v\r\n\r\n"));
}

// Accepted forms are signed decimal, and hexadecimal after 0x, 0X or '$'. Hex up to 32 bits is
// read as a signed bit pattern, so $FFFFFFFF gives -1. Decimal outside the int range, a sign
// before hex, spaces, fractions and non-ASCII digits are all rejected.
TEST(StoredInteger, Forms) {
  struct Case {
    const char* Text;
    bool Ok;
    int Value;
  };
  const Case cases[] = {
      {"12", true, 12},
      {"-5", true, -5},
      {"+7", true, 7},
      {"0", true, 0},
      {"0x1F", true, 31},
      {"0X10", true, 16},
      {"$ff", true, 255},
      {"$FFFFFFFF", true, -1},
      {"0x7fffffff", true, 2147483647},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"0x", false, 0},
      {"$", false, 0},
      {"", false, 0},
      {"yes", false, 0},
      {"1.5", false, 0},
      {" 1", false, 0},
      {"0x1g", false, 0},
      {"-", false, 0},
      {"-0x1", false, 0},
      {"١", false, 0},
  };
  for (const Case& c : cases) {
    // The value is checked only when parsing succeeds, so what a failed parse leaves in it is not
    // pinned down.
    int value = 12345;
    EXPECT_EQ(ParseStoredInteger(QString::fromUtf8(c.Text), value), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(value, c.Value) << c.Text;
    }
  }
  TCryptMemIniFile doc;
  doc.SetText(QStringLiteral("[A]\nn=abc\nh=$10\n"));
  // An unparsable value and a missing key both give the default. The '$' form is accepted through
  // ReadInteger as well.
  EXPECT_EQ(doc.ReadInteger(QStringLiteral("A"), QStringLiteral("n"), 9), 9);
  EXPECT_EQ(doc.ReadInteger(QStringLiteral("A"), QStringLiteral("h"), 9), 16);
  EXPECT_EQ(doc.ReadInteger(QStringLiteral("A"), QStringLiteral("missing"), 9), 9);
}

// A document that CP1251 can hold entirely is saved as single-byte CP1251 with no byte-order mark.
// If any character falls outside CP1251, the whole file is saved as UTF-8 behind the bytes EF BB
// BF, and loading accepts both forms.
TEST_F(CryptIniTest, CyrillicStaysCp1251AndOtherTextSurvivesAsUtf8) {
  TCryptMemIniFile doc;
  doc.WriteString(QStringLiteral("Документы"), QStringLiteral("OutPutDir"),
                  QStringLiteral("/home/Архив"));
  doc.SaveToFile(Path());
  const QByteArray cp1251 = Unscrambled(Path());
  EXPECT_EQ(cp1251, QByteArray("[\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xFB]\r\nOutPutDir=/home/"
                               "\xC0\xF0\xF5\xE8\xE2\r\n\r\n"));

  const QString paths[] = {QStringLiteral("/home/user/café"), QStringLiteral("/home/user/写真"),
                           QStringLiteral("/home/Архив/é/写真")};
  // Each of these paths contains a character outside CP1251, so each save must choose UTF-8. The
  // lowercase section name on reading back also checks matching after a UTF-8 load.
  for (const QString& path : paths) {
    TCryptMemIniFile wide;
    wide.WriteString(QStringLiteral("Документы"), QStringLiteral("1"), path);
    wide.SaveToFile(Path());
    EXPECT_TRUE(Unscrambled(Path()).startsWith("\xEF\xBB\xBF")) << path.toStdString();
    TCryptMemIniFile back;
    back.LoadFromFile(Path());
    EXPECT_EQ(back.ReadString(QStringLiteral("документы"), QStringLiteral("1"), QString()), path);
  }
}

// Edits made in memory never reach the file unless SaveToFile is called, even when the document is
// destroyed.
TEST_F(CryptIniTest, DestroyingNeverWrites) {
  WriteBytes(Path(), Scrambled("[A]\r\nk=v\r\n\r\n"));
  const QByteArray before = ReadBytes(Path());
  {
    TCryptMemIniFile doc;
    doc.LoadFromFile(Path());
    doc.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("changed"));
    doc.EraseSection(QStringLiteral("A"));
  }
  EXPECT_EQ(ReadBytes(Path()), before);
}

// A missing file and a directory at the path both throw TStoreError. The earlier contents are
// cleared either way, and the missing file is not created.
TEST_F(CryptIniTest, UnreadableFileFailsAndLeavesTheDocumentEmpty) {
  ASSERT_TRUE(QDir().mkpath(Dir.filePath(QStringLiteral("folder.dat"))));
  const QString missing = Dir.filePath(QStringLiteral("missing.dat"));
  for (const QString& path : {missing, Dir.filePath(QStringLiteral("folder.dat"))}) {
    TCryptMemIniFile doc;
    doc.SetText(QStringLiteral("[Old]\nk=v\n"));
    EXPECT_THROW(doc.LoadFromFile(path), TStoreError) << path.toStdString();
    EXPECT_TRUE(doc.ReadSections().isEmpty());
  }
  EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(CryptIniTest, FileWithoutReadPermissionFails) {
  // Root can read the file despite the permissions, so the test would prove nothing when run as
  // root.
  if (RunningAsRoot()) GTEST_SKIP() << "permissions do not bind root";
  WriteBytes(Path(), Scrambled("[A]\r\n"));
  ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::Permissions()));
  TCryptMemIniFile doc;
  EXPECT_THROW(doc.LoadFromFile(Path()), TStoreError);
}

TEST_F(CryptIniTest, RandomBytesLoadWithoutHarmAndSettle) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 20; ++round) {
    // 1 to 4096 random bytes per round, with a fixed seed.
    QByteArray bytes(1 + static_cast<int>(random() % 4096), '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    WriteBytes(Path(), bytes);
    TCryptMemIniFile doc;
    // Any byte sequence loads without throwing. The first load already normalizes it, so a save
    // and a reload must give back the same text.
    ASSERT_NO_THROW(doc.LoadFromFile(Path()));
    // What was read is a document like any other: saved and read again, it
    // stays the same.
    doc.SaveToFile(Path());
    TCryptMemIniFile again;
    again.LoadFromFile(Path());
    EXPECT_EQ(again.Text(), doc.Text()) << "round " << round;
  }
}

TEST_F(CryptIniTest, TruncatedFileKeepsWhatCameBeforeTheCut) {
  const QByteArray whole(
      "[A]\r\nType=1\r\nEveryDay=23:00:00\r\n\r\n[FilesA]\r\n1=/home/docs\r\nCount=1\r\n");
  // The cut falls just before "/docs", so the file ends with "1=/home" and no line end.
  WriteBytes(Path(), Scrambled(whole.left(whole.indexOf("/docs"))));
  TCryptMemIniFile doc;
  doc.LoadFromFile(Path());
  EXPECT_EQ(doc.ReadSections(), (QStringList{QStringLiteral("A"), QStringLiteral("FilesA")}));
  EXPECT_EQ(doc.ReadString(QStringLiteral("A"), QStringLiteral("EveryDay"), QString()),
            QStringLiteral("23:00:00"));
  // The unfinished last line still counts as an entry, holding the text that came before the cut.
  EXPECT_EQ(doc.ReadString(QStringLiteral("FilesA"), QStringLiteral("1"), QString()),
            QStringLiteral("/home"));
  // Count came after the cut, so it is missing and the default is returned.
  EXPECT_EQ(
      doc.ReadString(QStringLiteral("FilesA"), QStringLiteral("Count"), QStringLiteral("none")),
      QStringLiteral("none"));
}

TEST_F(CryptIniTest, FailedSaveLeavesTheOldFileByteIdentical) {
  WriteBytes(Path(), Scrambled("[Old]\r\nk=v\r\n\r\n"));
  const QByteArray before = ReadBytes(Path());
  TCryptMemIniFile doc;
  // 200 entries make the new document much larger than the old file plus ten bytes.
  for (int i = 0; i < 200; ++i) doc.WriteInteger(QStringLiteral("Big"), QString::number(i), i);
  {
    const TFileSizeLimit limit(before.size() + 10);
    // While the limit object is alive, the save cannot complete and throws.
    EXPECT_THROW(doc.SaveToFile(Path()), TStoreError);
  }
  EXPECT_EQ(ReadBytes(Path()), before);
  // Nothing is left in the directory except Base.dat, so a failed save leaves no partial or
  // temporary file behind.
  EXPECT_TRUE(OtherEntries(Dir.path(), {QStringLiteral("Base.dat")}).isEmpty());

  ASSERT_TRUE(QDir().mkpath(Dir.filePath(QStringLiteral("dir.dat"))));
  // Saving onto a directory throws and leaves the directory in place.
  EXPECT_THROW(doc.SaveToFile(Dir.filePath(QStringLiteral("dir.dat"))), TStoreError);
  EXPECT_TRUE(QFileInfo(Dir.filePath(QStringLiteral("dir.dat"))).isDir());
}
