/*
 * Reaches a task's archives on the server named in the settings. ServerOf checks host and port and
 * builds the server description; a TRemoteClient then lists or downloads, with TDownloadEvents
 * relaying progress and the stop token, and FailureText turns a failed result into the Russian
 * reason returned. Both public functions return an empty string on success. The download first
 * refuses any name that is neither the task's current archive nor one KeptArchiveTime accepts for
 * it.
 */
#include "run/server_archive_fetch.h"

#include <QFile>
#include <thread>

#include "core/main_controller.h"
#include "remote/kept_archives.h"
#include "remote/remote_client.h"
#include "run/failure_reason.h"
#include "run/remote_settings.h"
#include "store/app_settings.h"

using arkwell::remote::TTransferOutcome;
using arkwell::remote::TTransferResult;

namespace {

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

class TDownloadEvents final : public arkwell::remote::ITransferEvents {
 public:
  // Progress is held by reference, so the callback passed in must outlive this object; both
  // callers keep it alive for the whole transfer.
  TDownloadEvents(const std::function<void(qint64, qint64)>& progress, std::stop_token stop)
      : Progress(progress), Stop(std::move(stop)) {}
  void LoggedIn() override {}
  void FolderEntered() override {}
  void WorkBegin(std::int64_t total) override {
    Total = total;
    // Total stays -1 until WorkBegin, so a Work report that came first would pass -1 as the total.
    if (Progress) Progress(0, Total);
  }
  void Work(std::int64_t received) override {
    if (Progress) Progress(received, Total);
  }
  bool StopRequested() override { return Stop.stop_requested(); }
  // The whole wait is slept even if a stop comes meanwhile; returning false then abandons further
  // retries.
  bool WaitBeforeRetry(std::chrono::milliseconds wait) override {
    std::this_thread::sleep_for(wait);
    return !Stop.stop_requested();
  }

 private:
  const std::function<void(qint64, qint64)>& Progress;
  std::stop_token Stop;
  std::int64_t Total = -1;
};

QString FailureText(const TTransferResult& result, const QString& file, const QString& folder) {
  // The server's reply is added only to the cut-short line and to the generic line below.
  const QString reply = result.ServerReply.empty()
                            ? QString()
                            : QStringLiteral(": ответ сервера ") + Quoted(QString::fromStdString(result.ServerReply));
  switch (result.Outcome) {
    case TTransferOutcome::Completed:
      return {};
    case TTransferOutcome::LocalFileError:
      return QStringLiteral("не удалось записать файл во временную папку: ") + ReasonForErrno(result.LocalError);
    case TTransferOutcome::BadRemotePath:
      return QStringLiteral("путь на сервере или имя файла содержит недопустимые символы");
    case TTransferOutcome::CannotConnect:
      return QStringLiteral("не могу соединиться с сервером");
    case TTransferOutcome::LoginRefused:
      return QStringLiteral("сервер отклонил вход: неверное имя пользователя или пароль");
    case TTransferOutcome::FolderRefused:
      return QStringLiteral("не могу перейти в папку ") + Quoted(folder) + QStringLiteral(" на сервере");
    case TTransferOutcome::NotFound:
      return QStringLiteral("файл ") + file + QStringLiteral(" на сервере не найден");
    case TTransferOutcome::HostKeyUnknown:
    case TTransferOutcome::HostKeyChanged:
    case TTransferOutcome::CertificateRefused:
      return QStringLiteral("сервер не прошёл проверку ключа или сертификата, соединение отклонено");
    case TTransferOutcome::TransferCutShort:
      // The byte counts come from the result, so a cut at 4096 of 10000 bytes reads "получено 4096
      // из 10000 байт".
      return QStringLiteral("передача прервана: получено %1 из %2 байт").arg(result.Sent).arg(result.Total) + reply;
    case TTransferOutcome::TransferRefused:
    case TTransferOutcome::SizeMismatch:
    case TTransferOutcome::ReplaceRefused:
      // These three outcomes break out to the generic line at the end.
      break;
  }
  return QStringLiteral("сервер не отдал файл ") + file + reply;
}

// The server of the settings, or why there is none.
QString ServerOf(const TAppSettings& settings, const TAppPaths& paths, arkwell::remote::TServer& server) {
  if (settings.FtpHost.isEmpty()) return QStringLiteral("не указан сервер в настройках");
  bool portOk = false;
  // Base 10, so "0x15" is refused; 0 and anything above 65535 are refused too.
  const int port = settings.FtpPort.toInt(&portOk, 10);
  if (!portOk || port <= 0 || port > 65535) return QStringLiteral("порт сервера в настройках указан неверно");
  server = RemoteServerFromSettings(settings, paths, port);
  return {};
}

}  // namespace

QString ListServerArchives(const TAppSettings& settings, const TAppPaths& paths, const QString& taskName,
                           QList<TServerArchive>& archives, std::stop_token stop) {
  archives.clear();
  arkwell::remote::TServer server;
  const QString problem = ServerOf(settings, paths, server);
  if (!problem.isEmpty()) return problem;
  const QString file = taskName + QStringLiteral(".zip");
  // An empty callback: TDownloadEvents checks it before calling, so a listing reports no progress.
  const std::function<void(qint64, qint64)> silent;
  TDownloadEvents events(silent, std::move(stop));
  std::vector<arkwell::remote::TRemoteArchive> found;
  const TTransferResult result = arkwell::remote::TRemoteClient(server).ListArchives(
      settings.FtpPath.toStdString(), file.toStdString(), found, events);
  // Checked before the outcome, so a stopped listing reports cancellation whatever result the
  // client gave.
  if (events.StopRequested()) return QStringLiteral("загрузка отменена");
  if (result.Outcome != TTransferOutcome::Completed) return FailureText(result, Quoted(file), settings.FtpPath);
  for (const arkwell::remote::TRemoteArchive& archive : found)
    archives.append(TServerArchive{QString::fromStdString(archive.Name), qint64(archive.Time), archive.Current});
  return {};
}

QString FetchServerArchive(const TAppSettings& settings, const TAppPaths& paths, const QString& taskName,
                           const QString& archiveName, const QString& localPath,
                           const std::function<void(qint64, qint64)>& progress, std::stop_token stop) {
  arkwell::remote::TServer server;
  const QString problem = ServerOf(settings, paths, server);
  if (!problem.isEmpty()) return problem;
  const std::string stem = taskName.toStdString();
  const std::string name = archiveName.toStdString();
  // Only the task's own archives: a name from elsewhere never picks what
  // is fetched.
  if (name != stem + ".zip" && !arkwell::remote::KeptArchiveTime(stem, name))
    return QStringLiteral("файл ") + Quoted(archiveName) + QStringLiteral(" не является архивом задания");
  TDownloadEvents events(progress, std::move(stop));
  const TTransferResult result = arkwell::remote::TRemoteClient(server).Download(
      settings.FtpPath.toStdString(), name, QFile::encodeName(localPath).toStdString(), events);
  // Unlike the listing, a completed download counts as success even when a stop was requested at
  // the end.
  if (result.Outcome == TTransferOutcome::Completed) return {};
  if (events.StopRequested()) return QStringLiteral("загрузка отменена");
  return FailureText(result, Quoted(archiveName), settings.FtpPath);
}
