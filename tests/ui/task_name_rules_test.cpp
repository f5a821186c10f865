/*
 * Checks RefusedTaskNameMessage, which returns an empty string for a name it accepts and a
 * non-empty explanation for one it refuses. Names are refused for leading or trailing whitespace,
 * for containing "Files" or "Mask", for path and control characters, for being "." or "..", and
 * for being too long. The last test pins the exact text of each of four rules, one sample name per
 * rule.
 */
#include <gtest/gtest.h>

#include "ui/task_name_rules.h"

namespace {

TEST(TaskNameRules, RefusesNamesTheStoreOrTheFileSystemCannotKeep) {
  // "МоиFilesы" shows that the words match inside other text, and "Mask" here against "mask и
  // files" in the accepted list shows that the match is case-sensitive.
  const QString refused[] = {
      QStringLiteral(" lead"),     QStringLiteral("trail "),     QStringLiteral("\ttab"),
      QStringLiteral("Files"),     QStringLiteral("МоиFilesы"),  QStringLiteral("Mask"),
      QStringLiteral("a/b"),       QStringLiteral("a\\b"),       QStringLiteral("d:"),
      QStringLiteral("a*"),        QStringLiteral("a?"),         QStringLiteral("\"a\""),
      QStringLiteral("a<b"),       QStringLiteral("a>b"),        QStringLiteral("a|b"),
      QStringLiteral("line\nnew"), QStringLiteral("bell\x07"),   QStringLiteral("del\x7f"),
      QStringLiteral("."),         QStringLiteral(".."),         QString(300, QLatin1Char('x')),
      QString(126, QChar(0x0416)),  // 252 bytes of UTF-8, 256 with ".zip"
  };
  for (const QString& name : refused) {
    // Names the failing sample in the report, because the loop itself gives no other clue.
    SCOPED_TRACE(name.toStdString());
    EXPECT_FALSE(RefusedTaskNameMessage(name).isEmpty());
  }
}

TEST(TaskNameRules, AcceptsOrdinaryNames) {
  // 125 copies of U+0416 are 250 bytes of UTF-8, 254 with ".zip", so the length limit falls
  // between this name and the refused one of 126. "..." and the empty QString are accepted, unlike
  // "." and "..".
  const QString accepted[] = {
      QStringLiteral("A"),          QStringLiteral("Документы"),   QStringLiteral("Мои документы"),
      QStringLiteral("files"),      QStringLiteral("mask и files"), QStringLiteral("a.b"),
      QStringLiteral("..."),        QStringLiteral("100% копия"),  QStringLiteral("a=b;c#d"),
      QStringLiteral("写真"),        QString(125, QChar(0x0416)),    QString(),
  };
  for (const QString& name : accepted) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(RefusedTaskNameMessage(name), QString());
  }
}

// Each message is compared in full, so any change to the wording a user sees must be made here
// too.
TEST(TaskNameRules, EachRuleHasItsOwnMessage) {
  const QString spaces = RefusedTaskNameMessage(QStringLiteral(" a"));
  const QString sections = RefusedTaskNameMessage(QStringLiteral("Files"));
  const QString characters = RefusedTaskNameMessage(QStringLiteral("a/b"));
  const QString dots = RefusedTaskNameMessage(QStringLiteral(".."));
  EXPECT_EQ(spaces, QStringLiteral("Имя задания не должно начинаться или заканчиваться пробелом!"));
  EXPECT_EQ(sections, QStringLiteral("Имя задания не должно содержать слова \"Files\" и \"Mask\"!"));
  EXPECT_EQ(characters, QStringLiteral("Имя задания не должно содержать символы / \\ : * ? \" < > | "
                                       "и управляющие символы!"));
  EXPECT_EQ(dots, QStringLiteral("Имя задания не может быть \".\" или \"..\"!"));
}

}  // namespace
