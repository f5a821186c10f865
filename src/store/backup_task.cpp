#include "store/backup_task.h"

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
  const QString lastComponent = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  return lastComponent.contains(QLatin1Char('.'));
}
