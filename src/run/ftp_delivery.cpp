/*
 * Sends the built archive to a server with TRemoteClient and turns what happens into log lines.
 * UploadArchive reloads the settings, checks them in a fixed order, builds the server and the
 * options, and then calls Upload, which returns only when the upload is over. The runner itself is
 * passed as the event sink, so LoggedIn, FolderEntered, WorkBegin, Work, StopRequested, Retrying
 * and WaitBeforeRetry are all called from inside that one call. Afterwards FtpWorkEnd handles a
 * transfer that started, and ReportUploadFailure handles one that never did. UploadFolder keeps
 * the folder for the lines written along the way.
 */
#include "core/main_controller.h"
#include "notify/notifier.h"
#include "platform/event_pump.h"
#include "run/backup_runner.h"
#include "run/failure_reason.h"
#include "run/log_text.h"
#include "remote/remote_client.h"
#include "run/remote_settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

using arkwell::remote::TTransferOutcome;
using arkwell::remote::TTransferResult;

namespace {

// Example: the task "Docs" is stored on the server as "Docs.zip".
QString RemoteName(const QString& taskName) { return taskName + QStringLiteral(".zip"); }

}  // namespace

void TBackupRunner::UploadArchive() {
  // The settings are read again, so edits made since the program started take effect for this
  // upload.
  Controller.LoadSettings();
  const TAppSettings& settings = Controller.Settings;
  // SFTP with a key file needs no password (an unprotected key has none).
  const QString& keyOrPassword =
      SettingsProtocol(settings) == arkwell::remote::TProtocol::Sftp && !settings.FtpKeyFile.isEmpty()
          ? settings.FtpKeyFile
          : settings.FtpPassword;
  // The checks and their lines, in this order; the first that fails ends the upload.
  const struct {
    // These are references into the settings and into keyOrPassword, both of which outlive the
    // loop below.
    const QString& Value;
    const char* Line;
  } checks[] = {
      {settings.FtpHost, " Ошибка: Не указан хост!"},
      {settings.FtpPort, " Ошибка: Не указан порт!"},
      {settings.FtpUser, " Ошибка: Не указан Пользователь!"},
      {keyOrPassword, " Ошибка: Не указан пароль!"},
      {settings.FtpPath, " Ошибка: Не указан путь для сохранения файла на сервере!"},
  };
  // A stored password this user cannot open: say so, not that none was given.
  if (settings.FtpPassword.isEmpty() && !settings.FtpPasswordProblem.isEmpty() &&
      !settings.FtpHost.isEmpty() && !settings.FtpPort.isEmpty() && !settings.FtpUser.isEmpty()) {
    // This is checked before the table, so a password that cannot be read does not show up as "Не
    // указан пароль". It applies only when host, port and user are filled in, which keeps those
    // earlier lines first.
    Announce(QStringLiteral(" Ошибка: Сохранённый пароль FTP не удаётся прочитать: ") +
             settings.FtpPasswordProblem + QStringLiteral(". Введите его заново в настройках"));
    return;
  }
  // The checks follow the table's order, and only the first empty field is reported.
  for (const auto& check : checks) {
    if (check.Value.isEmpty()) {
      Announce(QString::fromUtf8(check.Line));
      return;
    }
  }
  bool portOk = false;
  // "21" passes; "0", "70000" and "21a" are all rejected.
  const int port = settings.FtpPort.toInt(&portOk, 10);
  if (!portOk || port <= 0 || port > 65535) {
    Announce(QStringLiteral(" Ошибка: Порт указан неверно!"));
    return;
  }

  const arkwell::remote::TServer server = RemoteServerFromSettings(settings, Controller.AppPaths(), port);
  arkwell::remote::TUploadOptions options;
  options.KeepEarlier = settings.FtpKeepRemote;
  options.RetryWaits = RetryWaits;
  // The folder is kept in UploadFolder so that FolderEntered and the FolderRefused line can name
  // it.
  UploadFolder = settings.FtpPath;
  const TTransferResult result = arkwell::remote::TRemoteClient(server, options).Upload(
      QFile::encodeName(RunArchive).toStdString(), UploadFolder.toStdString(), RemoteName(RunTask).toStdString(), *this);
  // The client has disconnected by now, whatever happened.
  if (result.TransferStarted)
    FtpWorkEnd(result);
  else
    ReportUploadFailure(result);
}

void TBackupRunner::LoggedIn() { Announce(QStringLiteral(" -> Соединение с сервером установлено")); }

void TBackupRunner::FolderEntered() {
  Announce(QStringLiteral(" -> Получаю доступ к ") + Quoted(UploadFolder));
  Announce(QStringLiteral(" -> Загружаю файл ") + Quoted(RemoteName(RunTask)) +
           QStringLiteral(" Пожалуйста подождите..."));
}

void TBackupRunner::WorkBegin(std::int64_t total) {
  // A non-zero ProgressTotal is what makes EndRun hide the bar.
  ProgressTotal = total;
  // Invalidating the timer makes the first Work call hand events on right away.
  SincePump.invalidate();
  Controller.View().ShowProgress(true);
  Controller.View().SetProgress(0, total);
}

void TBackupRunner::Work(std::int64_t sent) {
  // Every block moves the bar. Handing events on costs a system call each
  // time, and a block takes microseconds: a few hundred times a second keeps
  // the window as responsive as every block would.
  if (!SincePump.isValid() || SincePump.elapsed() >= PumpIntervalMs) {
    PumpEvents();
    SincePump.start();
  }
  Controller.View().SetProgress(sent, ProgressTotal);
}

bool TBackupRunner::StopRequested() { return Controller.ShuttingDown; }

void TBackupRunner::Retrying(int attempt, int attempts, std::chrono::milliseconds wait, const TTransferResult& failure) {
  // The wait is rounded up to whole seconds, at least 1: 1500 ms shows as 2 s and 0 ms as 1 s.
  const qint64 seconds = std::max<qint64>(1, (wait.count() + 999) / 1000);
  Announce(QStringLiteral(" -> Соединение с сервером прервано (передано %1 из %2 байт%3). Повторная попытка %4 из %5 через %6 с")
               .arg(failure.Sent)
               .arg(failure.Total)
               .arg(failure.ServerReply.empty()
                        ? QString()
                        : QStringLiteral(", ответ сервера ") + Quoted(QString::fromStdString(failure.ServerReply)))
               .arg(attempt)
               .arg(attempts)
               .arg(seconds));
}

// The window stays usable while the upload waits to try again, and a
// closing program does not wait for it.
bool TBackupRunner::WaitBeforeRetry(std::chrono::milliseconds wait) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < wait.count()) {
    // Returning false stops any further attempts once the program is closing.
    if (Controller.ShuttingDown) return false;
    PumpEvents();
    // Each sleep lasts at most 20 ms and less near the end: with a 1000 ms wait and 990 ms gone,
    // it sleeps min(20, 11) = 11 ms.
    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(20, wait.count() - waited.elapsed() + 1)));
  }
  // A shutdown that begins during the last sleep still cancels the retry.
  return !Controller.ShuttingDown;
}

void TBackupRunner::FtpWorkEnd(const TTransferResult& result) {
  // Whether or not every byte arrived, the temporary archive has done its
  // work: the next build starts a new one.
  Remover.Remove(RunArchive);
  // The bar is hidden and the total zeroed here, so EndRun does not hide it a second time.
  Controller.View().ShowProgress(false);
  ProgressTotal = 0;
  // A transfer cut short by a closing program is logged as interrupted, not as an upload failure.
  if (result.Outcome != TTransferOutcome::Completed && Controller.ShuttingDown) {
    InterruptedByShutdown();
    return;
  }
  if (result.Outcome != TTransferOutcome::Completed) {
    ReportUploadFailure(result);
    return;
  }
  Announce(QStringLiteral(" -> Загрузка файла завершена"));
  // Old archives that could not be deleted are only warned about; the upload still counts as done.
  for (const std::string& name : result.NotRemoved)
    Announce(QStringLiteral(" -> Не удалось удалить с сервера старый архив ") + Quoted(QString::fromStdString(name)));
  // NotifyEnd sets EndNotified, so the later EndRun sends no failure notice.
  SelectRunTaskRow();
  MarkTaskDone();
  NotifyEnd();
}

void TBackupRunner::ReportUploadFailure(const TTransferResult& result) {
  const QString file = Quoted(RemoteName(RunTask));
  // The server's words are quoted as its answer; the transfer library's
  // English texts stay out of the log.
  const QString reply =
      result.ServerReply.empty() ? QString() : QStringLiteral(": ответ сервера ") + Quoted(QString::fromStdString(result.ServerReply));
  QString line;
  switch (result.Outcome) {
    // A completed transfer has no failure to report, so no line is written.
    case TTransferOutcome::Completed:
      return;
    case TTransferOutcome::LocalFileError:
      // The archive is examined again on disk to say why it would not open.
      line = QStringLiteral(" -> Не могу открыть архив ") + Quoted(RunArchive) + QStringLiteral(": ") +
             ReasonForUnopenedFile(RunArchive);
      break;
    case TTransferOutcome::BadRemotePath:
      line = QStringLiteral(" -> Путь на сервере или имя файла содержит недопустимые символы");
      break;
    case TTransferOutcome::CannotConnect:
      line = QStringLiteral(" -> Не могу соединиться с сервером");
      break;
    case TTransferOutcome::LoginRefused:
      line = QStringLiteral(" -> Сервер отклонил вход: неверное имя пользователя или пароль");
      break;
    case TTransferOutcome::FolderRefused:
      line = QStringLiteral(" -> Не могу перейти в папку ") + Quoted(UploadFolder) +
             QStringLiteral(" на сервере: папка не существует или недоступна");
      break;
    case TTransferOutcome::TransferRefused:
      line = QStringLiteral(" -> Сервер не принял файл ") + file + reply;
      break;
    case TTransferOutcome::SizeMismatch:
      line = QStringLiteral(" -> Загрузка файла ") + file +
             QStringLiteral(" не удалась: размер файла на сервере не совпадает с размером архива") + reply;
      break;
    case TTransferOutcome::ReplaceRefused:
      line = QStringLiteral(" -> Сервер не дал заменить архив ") + file +
             QStringLiteral(" новым: прежний архив на сервере сохранён") + reply;
      break;
    case TTransferOutcome::HostKeyUnknown:
      line = QStringLiteral(" -> Ключ сервера неизвестен, соединение отклонено. Отпечаток ключа: ") +
             QString::fromStdString(result.Fingerprint) +
             QStringLiteral(". Если это ключ вашего сервера, нажмите \"Доверять этому ключу\" в настройках");
      break;
    case TTransferOutcome::HostKeyChanged:
      line = QStringLiteral(" -> Ключ сервера не совпадает с известным, соединение отклонено. Отпечаток ключа: ") +
             QString::fromStdString(result.Fingerprint);
      break;
    case TTransferOutcome::CertificateRefused:
      line = QStringLiteral(" -> Сертификат сервера не заслуживает доверия, соединение отклонено") +
             (result.Fingerprint.empty()
                  ? QString()
                  : QStringLiteral(". Отпечаток ключа: ") + QString::fromStdString(result.Fingerprint) +
                        QStringLiteral(". Если это сертификат вашего сервера, нажмите \"Доверять этому ключу\" в настройках"));
      break;
    case TTransferOutcome::NotFound:
      line = QStringLiteral(" -> Файл ") + file + QStringLiteral(" на сервере не найден");
      break;
    case TTransferOutcome::TransferCutShort:
      // If fewer bytes than the total went out, the line gives both counts; otherwise every byte
      // was sent but the server never confirmed it.
      line = QStringLiteral(" -> Загрузка файла ") + file + QStringLiteral(" прервана: ") +
             (result.Sent < result.Total
                  ? QStringLiteral("передано %1 из %2 байт").arg(result.Sent).arg(result.Total)
                  : QStringLiteral("сервер не подтвердил приём файла")) +
             reply;
      break;
  }
  Announce(line);
}
