// Earlier versions of a folder task's files: the version archive of each
// run, the removal of those older than the task keeps them, and the warning
// of a run that looks like the work of malware.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "archive/versions/version_points.h"
#include "archive/zip_archiver.h"
#include "core/main_controller.h"
#include "run/backup_runner.h"
#include "run/failure_reason.h"
#include "run/log_text.h"
#include "store/backup_task.h"

using arkwell::archive::Tmyclass;
using arkwell::archive::TZAUpdateReport;

namespace {

// A run replacing more than half of the files, and at least this many...
constexpr size_t kGuardMinReplaced = 20;
// ...with new data that deflate shrinks by less than this share (where the
// old data shrank by at least as much) is worth a warning.
constexpr double kGuardSaving = 0.02;

double Saving(uint64_t plain, uint64_t stored) {
  if (plain == 0) return 0;
  return 1.0 - static_cast<double>(stored) / static_cast<double>(plain);
}

// What the task's entries are stored as, for the entries that stay while
// their source is missing: a folder's stored path ends in "/", a file
// entry is stored under its bare name.
std::vector<std::string> StoredNamesOf(const TBackupTask& task) {
  std::vector<std::string> names;
  for (const QString& path : task.Files) {
    struct stat st {};
    if (::lstat(path.toStdString().c_str(), &st) == 0) continue;
    if (IsFileEntry(path)) {
      names.push_back(QFileInfo(path).fileName().toStdString());
      continue;
    }
    QString name = path;
    while (name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
    if (!name.endsWith(QLatin1Char('/'))) name += QLatin1Char('/');
    names.push_back(name.toStdString());
  }
  return names;
}

}  // namespace

bool TBackupRunner::PrepareVersionArchive(Tmyclass& zip, const TBackupTask& task, TBuildKind kind) {
  RunKeepDays = kind == TBuildKind::Folder ? task.RunKeepsVersionsDays() : 0;
  if (RunKeepDays <= 0) return true;
  const QString folder = QString::fromStdString(arkwell::archive::VersionFolderOf(RunArchive.toStdString()));
  if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
    BuildFailed(kind, QStringLiteral("не удалось создать папку прежних версий ") + Quoted(folder));
    return false;
  }
  // Named after the run's start; a run that starts within the second of the
  // last one takes the next free second, so that no version is lost.
  time_t when = Controller.Clock().Now().toSecsSinceEpoch();
  for (const auto& existing : arkwell::archive::ListVersionFiles(RunArchive.toStdString()))
    if (existing.When >= when) when = existing.When + 1;
  const std::string path = folder.toStdString() + "/" + arkwell::archive::VersionFileName(when);
  zip.SetVersionArchive(path, StoredNamesOf(task));
  return true;
}

void TBackupRunner::WeighReplacedData(const TZAUpdateReport& report) {
  const size_t replaced = report.ReplacedFiles;
  const size_t total = report.FilesBefore;
  if (replaced < kGuardMinReplaced || replaced * 2 <= total) return;
  const double newSaving = Saving(report.ReplacedNewPlain, report.ReplacedNewStored);
  const double oldSaving = Saving(report.ReplacedOldPlain, report.ReplacedOldStored);
  if (newSaving >= kGuardSaving || oldSaving < kGuardSaving) return;
  GuardWarning = QStringLiteral("Внимание: изменено ") + QString::number(replaced) + QStringLiteral(" из ") +
                 QString::number(total) +
                 QStringLiteral(" файлов, и новые данные не сжимаются. Возможно, файлы зашифрованы вредоносной "
                                "программой. Прежние версии сохранены.");
}

void TBackupRunner::RemoveExpiredVersions() {
  if (RunKeepDays <= 0) return;
  const auto files = arkwell::archive::ListVersionFiles(RunArchive.toStdString());
  const qint64 now = Controller.Clock().Now().toSecsSinceEpoch();
  const qint64 keep = static_cast<qint64>(RunKeepDays) * 24 * 60 * 60;
  // Newest first: the first is the last run's (or the last change's) and stays.
  for (size_t i = 1; i < files.size(); ++i) {
    if (now - static_cast<qint64>(files[i].When) <= keep) continue;
    const QString path = QString::fromStdString(files[i].Path);
    QFile file(path);
    if (file.remove()) {
      Announce(QStringLiteral(" -> Удалена прежняя версия ") + Quoted(QFileInfo(path).fileName()) +
               QStringLiteral(": старше ") + QString::number(RunKeepDays) + QStringLiteral(" дн."));
    } else {
      Announce(QStringLiteral(" -> Не удалось удалить прежнюю версию ") + Quoted(path) + QStringLiteral(": ") +
               file.errorString());
    }
  }
}
