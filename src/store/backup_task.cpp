#include "store/backup_task.h"

#include <QFileInfo>

QString KindWord(int type) {
  switch (type) {
    case 0:
      return QStringLiteral("Один раз");
    case 1:
      return QStringLiteral("Ежедневно");
    case 2:
      return QStringLiteral("Еженедельно");
    case 3:
      return QStringLiteral("Ежемесячно");
    default:
      return QString();
  }
}

bool IsFileEntry(const QString& path) {
  // What is there decides: a dot-folder such as ~/.config or a folder named
  // "Projects.v2" is a folder, a file without an extension is a file. A link
  // that leads nowhere is a file entry, so the run says it could not be read.
  const QFileInfo info(path);
  if (!path.isEmpty() && (info.exists() || info.isSymLink())) return !info.isDir();
  const QString lastComponent = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  return lastComponent.contains(QLatin1Char('.'));
}
