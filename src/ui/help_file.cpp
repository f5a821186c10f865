#include "ui/help_file.h"

#include <QDir>
#include <QFileInfo>

#include "platform/data_folder.h"

QString FindHelpFile() {
  const QString name = QStringLiteral("Help.html");
  const QString programFolder = QFileInfo(ExecutablePath()).absolutePath();
  // Beside the program (a build folder), where the install rules put it
  // (<prefix>/share/arkwell beside <prefix>/bin), then the data folder.
  const QString besideExecutable = programFolder + QLatin1Char('/') + name;
  const QString installed =
      QDir::cleanPath(programFolder + QStringLiteral("/../share/arkwell/") + name);
  for (const QString& candidate : {besideExecutable, installed, DataFolder() + name}) {
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return QString();
}
