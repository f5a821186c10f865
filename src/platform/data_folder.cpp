#include "platform/data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString WithTrailingSlash(QString folder) {
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

}  // namespace

QString ExecutablePath() {
  // Read from the kernel rather than from QCoreApplication: the data folder
  // is needed in main() before any Qt application object exists.
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString DataFolder() {
  const QString home = qEnvironmentVariable("ARKWELL_HOME");
  if (!home.isEmpty()) return WithTrailingSlash(QDir(home).absolutePath());
  const QString executable = ExecutablePath();
  if (executable.isEmpty()) return WithTrailingSlash(QDir::currentPath());
  return WithTrailingSlash(QFileInfo(executable).absolutePath());
}

QString DataFilePath(const QString& name) { return DataFolder() + name; }

QString SystemTempFolder() { return WithTrailingSlash(QDir::tempPath()); }
