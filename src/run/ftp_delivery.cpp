#include "core/main_controller.h"
#include "notify/notifier.h"
#include "platform/event_pump.h"
#include "run/backup_runner.h"
#include "run/failure_reason.h"
#include "run/log_text.h"
#include "remote/ftp_client.h"

#include <QFile>

using arkwell::remote::TTransferOutcome;
using arkwell::remote::TTransferResult;

namespace {

QString RemoteName(const QString& taskName) { return taskName + QStringLiteral(".zip"); }

}  // namespace

void TBackupRunner::UploadArchive() {
  Controller.LoadSettings();
  const TAppSettings& settings = Controller.Settings;
  // The checks and their lines, in this order; the first that fails ends the upload.
  const struct {
    const QString& Value;
    const char* Line;
  } checks[] = {
      {settings.FtpHost, " Ошибка: Не указан хост!"},
      {settings.FtpPort, " Ошибка: Не указан порт!"},
      {settings.FtpUser, " Ошибка: Не указан Пользователь!"},
      {settings.FtpPassword, " Ошибка: Не указан пароль!"},
      {settings.FtpPath, " Ошибка: Не указан путь для сохранения файла на сервере!"},
  };
  // A stored password this user cannot open: say so, not that none was given.
  if (settings.FtpPassword.isEmpty() && !settings.FtpPasswordProblem.isEmpty() &&
      !settings.FtpHost.isEmpty() && !settings.FtpPort.isEmpty() && !settings.FtpUser.isEmpty()) {
    Announce(QStringLiteral(" Ошибка: Сохранённый пароль FTP не удаётся прочитать: ") +
             settings.FtpPasswordProblem + QStringLiteral(". Введите его заново в настройках"));
    return;
  }
  for (const auto& check : checks) {
    if (check.Value.isEmpty()) {
      Announce(QString::fromUtf8(check.Line));
      return;
    }
  }
  bool portOk = false;
  const int port = settings.FtpPort.toInt(&portOk, 10);
  if (!portOk || port <= 0 || port > 65535) {
    Announce(QStringLiteral(" Ошибка: Порт указан неверно!"));
    return;
  }

  const arkwell::remote::TServer server{settings.FtpHost.toStdString(), port, settings.FtpUser.toStdString(),
                                        settings.FtpPassword.toStdString(), settings.FtpPassive};
  UploadFolder = settings.FtpPath;
  const TTransferResult result = arkwell::remote::TFtpClient(server).Upload(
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
  ProgressTotal = total;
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

void TBackupRunner::FtpWorkEnd(const TTransferResult& result) {
  // Whether or not every byte arrived, the temporary archive has done its
  // work: the next build starts a new one.
  Remover.Remove(RunArchive);
  Controller.View().ShowProgress(false);
  ProgressTotal = 0;
  if (result.Outcome != TTransferOutcome::Completed && Controller.ShuttingDown) {
    InterruptedByShutdown();
    return;
  }
  if (result.Outcome != TTransferOutcome::Completed) {
    ReportUploadFailure(result);
    return;
  }
  Announce(QStringLiteral(" -> Загрузка файла завершена"));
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
    case TTransferOutcome::Completed:
      return;
    case TTransferOutcome::LocalFileError:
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
    case TTransferOutcome::TransferCutShort:
      line = QStringLiteral(" -> Загрузка файла ") + file + QStringLiteral(" прервана: ") +
             (result.Sent < result.Total
                  ? QStringLiteral("передано %1 из %2 байт").arg(result.Sent).arg(result.Total)
                  : QStringLiteral("сервер не подтвердил приём файла") + reply);
      break;
  }
  Announce(line);
}
