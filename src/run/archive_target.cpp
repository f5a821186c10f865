/*
 * Decides where a run's ZIP archive is written and classifies what already lies there, so the
 * writer knows whether to create, replace, update or leave the file. Both path builders join a
 * folder, a slash and the task name with ".zip".
 */
#include "run/archive_target.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/temp_folder.h"

using arkwell::archive::TZACompressionLevel;

namespace {

QString WithSeparator(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace

bool IsUsableTaskName(const QString& name) {
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) return false;
  return std::none_of(name.begin(), name.end(), [](QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F;
  });
}

QString FolderArchivePath(const QString& outPutDir, const QString& taskName) {
  return WithSeparator(outPutDir) + taskName + QStringLiteral(".zip");
}

QString DeliveryArchivePath(const QString& tempDir, const QString& taskName) {
  // When both tempDir and the private folder are empty, returns empty rather than a bare
  // "/name.zip".
  const QString folder = tempDir.isEmpty() ? PrivateTempFolder() : tempDir;
  if (folder.isEmpty()) return {};
  return WithSeparator(folder) + taskName + QStringLiteral(".zip");
}

QByteArray EmptyArchiveBytes() {
  QByteArray bytes(22, '\0');
  bytes.replace(0, 4, QByteArray("PK\x05\x06", 4));
  return bytes;
}

TArchiveFileState InspectArchiveFile(const QString& path) {
  const QFileInfo info(path);
  // A dangling symlink is not Missing: it reaches the isFile() test and is left to the writer.
  if (!info.exists() && !info.isSymLink()) return TArchiveFileState::Missing;
  // A folder or device of that name is left to the writer, which refuses it.
  if (!info.isFile()) return TArchiveFileState::Zip;
  if (info.size() == 0) return TArchiveFileState::Empty;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return TArchiveFileState::Zip;  // the writer reports why
  const QByteArray head = file.read(4);
  // A file of 1 to 3 bytes matches neither signature, so it is NotZip and never touched.
  if (head == QByteArray("PK\x03\x04", 4) || head == QByteArray("PK\x05\x06", 4)) return TArchiveFileState::Zip;
  return TArchiveFileState::NotZip;
}

// Example: choice 2 gives clFastest, and 4 or -1 give nullopt.
std::optional<TZACompressionLevel> LevelForChoice(int level) {
  // The editor lists the choices in an order of its own.
  switch (level) {
    case 0: return TZACompressionLevel::clNone;
    case 1: return TZACompressionLevel::clNormal;
    case 2: return TZACompressionLevel::clFastest;
    case 3: return TZACompressionLevel::clMax;
    default: return std::nullopt;
  }
}
