#include "ui/help_file.h"

#include <QFileInfo>

#include "platform/data_folder.h"

QString FindHelpFile() {
  const QString name = QStringLiteral("Help.html");
  const QString besideExecutable = QFileInfo(ExecutablePath()).absolutePath() + QLatin1Char('/') + name;
  for (const QString& candidate : {besideExecutable, DataFolder() + name}) {
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return QString();
}
