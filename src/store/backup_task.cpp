#include "store/backup_task.h"

#include <QFileInfo>

std::optional<TScheduleKind> ScheduleKindOf(int stored) {
  if (stored < StoredNumber(TScheduleKind::Once) || stored > StoredNumber(TScheduleKind::Monthly))
    return std::nullopt;
  return static_cast<TScheduleKind>(stored);
}

std::optional<TDestinationKind> DestinationKindOf(int stored) {
  if (stored < StoredNumber(TDestinationKind::Folder) || stored > StoredNumber(TDestinationKind::Server))
    return std::nullopt;
  return static_cast<TDestinationKind>(stored);
}

QString KindWord(int type) {
  const std::optional<TScheduleKind> kind = ScheduleKindOf(type);
  if (!kind) return QString();
  switch (*kind) {
    case TScheduleKind::Once:
      return QStringLiteral("Один раз");
    case TScheduleKind::Daily:
      return QStringLiteral("Ежедневно");
    case TScheduleKind::Weekly:
      return QStringLiteral("Еженедельно");
    case TScheduleKind::Monthly:
      return QStringLiteral("Ежемесячно");
  }
  return QString();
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
