#include "platform/data_folder.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace {

QString WithTrailingSlash(QString folder) {
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

// The base folder for user data by the XDG rules: a relative
// $XDG_DATA_HOME is invalid and ignored.
QString UserDataHome() {
  const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
  return QDir::homePath() + QStringLiteral("/.local/share");
}

// Takes every right of group and others away: the folder's to 0700, a file's
// to its owner's read and write. Links are not followed.
void NarrowToOwner(const QString& path, bool folder) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  if (::lstat(name.constData(), &st) != 0) return;
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return;
  if ((st.st_mode & 077) == 0) return;
  ::chmod(name.constData(), folder ? 0700 : (st.st_mode & 0600));
}

// The files the program keeps in its data folder.
const char* const ProgramFiles[] = {"Base.dat", "settings.ini", "Log.txt", ".arkwell.lock"};

}  // namespace

QString ExecutablePath() {
  // Read from the kernel rather than from QCoreApplication: the data folder
  // is needed in main() before any Qt application object exists.
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString ExecutableFolder() {
  const QString executable = ExecutablePath();
  if (executable.isEmpty()) return QString();
  return WithTrailingSlash(QFileInfo(executable).absolutePath());
}

QString DataFolder() {
  const QString home = qEnvironmentVariable("ARKWELL_HOME");
  if (!home.isEmpty()) return WithTrailingSlash(QDir(home).absolutePath());
  return WithTrailingSlash(UserDataHome() + QStringLiteral("/arkwell"));
}

QString DataFilePath(const QString& name) { return DataFolder() + name; }

bool PrepareDataFolder(const QString& folder) {
  const QFileInfo info(folder);
  if (info.isDir()) {
    // An earlier version made it with the default mode, or the user widened
    // it: what it holds is private either way.
    NarrowToOwner(QDir::cleanPath(folder), true);
    for (const char* file : ProgramFiles)
      NarrowToOwner(QDir(folder).filePath(QString::fromLatin1(file)), false);
    return true;
  }
  if (info.exists()) return false;
  // The parents are ordinary folders of the user's home; only the last one
  // holds the passwords' protected forms and the log, so only it is private.
  const QString parent = QFileInfo(QDir::cleanPath(folder)).absolutePath();
  if (!QDir().mkpath(parent)) return false;
  if (::mkdir(QFile::encodeName(QDir::cleanPath(folder)).constData(), 0700) != 0 && errno != EEXIST)
    return false;
  return QFileInfo(folder).isDir();
}

TEarlierDataResult CopyEarlierData(const QString& earlierFolder, const QString& dataFolder) {
  TEarlierDataResult result;
  if (earlierFolder.isEmpty()) return result;
  const QDir from(earlierFolder);
  const QDir to(dataFolder);
  if (from.canonicalPath() == to.canonicalPath()) return result;
  if (QFileInfo::exists(to.filePath(QStringLiteral("Base.dat")))) return result;

  for (const QString& name :
       {QStringLiteral("Base.dat"), QStringLiteral("settings.ini"), QStringLiteral("Log.txt")}) {
    const QFileInfo source(from.filePath(name));
    if (!source.isFile() || !source.isReadable()) continue;
    const QString target = to.filePath(name);
    if (QFileInfo::exists(target)) continue;
    QFile file(source.absoluteFilePath());
    // QFile::copy writes a temporary file and renames it into place, so an
    // interrupted copy never leaves half a Base.dat that would stop the next
    // attempt.
    if (!file.copy(target)) {
      result.LogMessages.append(
          QStringLiteral(" -> Не удалось перенести файл \"%1\" в папку данных \"%2\": %3")
              .arg(source.absoluteFilePath(), dataFolder, file.errorString()));
      continue;
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    result.Copied.append(name);
  }
  if (!result.Copied.isEmpty()) {
    result.LogMessages.prepend(
        QStringLiteral(" -> Файлы прежней версии (%1) скопированы из \"%2\" в папку данных \"%3\"")
            .arg(result.Copied.join(QStringLiteral(", ")), from.absolutePath(), dataFolder));
  }
  return result;
}

QString SystemTempFolder() { return WithTrailingSlash(QDir::tempPath()); }
