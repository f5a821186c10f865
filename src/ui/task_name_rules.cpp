#include "ui/task_name_rules.h"

#include "store/crypt_mem_ini_file.h"

namespace {

// Characters Windows refuses in a file name, the path separators of both
// platforms among them; control characters are refused as well.
bool IsForbiddenCharacter(QChar c) {
  static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
  return c.unicode() < 0x20 || c.unicode() == 0x7f || forbidden.contains(c);
}

// The section must come back from the scrambled INI text under the same name.
bool ReadsBackUnchanged(const QString& name) {
  TCryptMemIniFile doc;
  doc.WriteString(name, QStringLiteral("Type"), QStringLiteral("0"));
  TCryptMemIniFile reread;
  reread.SetText(doc.Text());
  const QStringList sections = reread.ReadSections();
  return sections.size() == 1 && sections.front() == name;
}

// The archive is the name with ".zip"; one file name holds at most 255 bytes.
constexpr int MaxArchiveNameBytes = 255;

}  // namespace

QString RefusedTaskNameMessage(const QString& name) {
  if (name.isEmpty()) return QString();
  if (name != name.trimmed())
    return QStringLiteral("Имя задания не должно начинаться или заканчиваться пробелом!");
  for (QChar c : name) {
    if (IsForbiddenCharacter(c))
      return QStringLiteral(
          "Имя задания не должно содержать символы / \\ : * ? \" < > | и управляющие символы!");
  }
  if (name == QStringLiteral(".") || name == QStringLiteral(".."))
    return QStringLiteral("Имя задания не может быть \".\" или \"..\"!");
  if (name.contains(QStringLiteral("Files")) || name.contains(QStringLiteral("Mask")))
    return QStringLiteral("Имя задания не должно содержать слова \"Files\" и \"Mask\"!");
  if ((name + QStringLiteral(".zip")).toUtf8().size() > MaxArchiveNameBytes)
    return QStringLiteral("Слишком длинное имя задания!");
  if (!ReadsBackUnchanged(name))
    return QStringLiteral("Имя задания содержит символы, которые нельзя сохранить в базе заданий!");
  return QString();
}
