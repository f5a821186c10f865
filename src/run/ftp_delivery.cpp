#include "core/main_controller.h"
#include "notify/notifier.h"
#include "platform/event_pump.h"
#include "run/backup_runner.h"
#include "run/failure_reason.h"
#include "run/log_text.h"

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

  const TFtpServer server{settings.FtpHost, port, settings.FtpUser, settings.FtpPassword, settings.FtpPassive};
  UploadFolder = settings.FtpPath;
  const TFtpUploadResult result =
      TFtpUploadClient(server).Upload(RunArchive, UploadFolder, RemoteName(RunTask), *this);
  // The client has disconnected by now, whatever happened.
  if (result.TransferStarted)
    FtpWorkEnd(result);
  else
    ReportUploadFailure(result);
}

void TBackupRunner::FtpLoggedIn() { Announce(QStringLiteral(" -> Соединение с сервером установлено")); }

void TBackupRunner::FtpFolderEntered() {
  Announce(QStringLiteral(" -> Получаю доступ к ") + Quoted(UploadFolder));
  Announce(QStringLiteral(" -> Загружаю файл ") + Quoted(RemoteName(RunTask)) +
           QStringLiteral(" Пожалуйста подождите..."));
}

void TBackupRunner::FtpWorkBegin(qint64 total) {
  ProgressTotal = total;
  SincePump.invalidate();
  Controller.View().ShowProgress(true);
  Controller.View().SetProgress(0, total);
}

void TBackupRunner::FtpWork(qint64 sent) {
  // Every block moves the bar. Handing events on costs a system call each
  // time, and a block takes microseconds: a few hundred times a second keeps
  // the window as responsive as every block would.
  if (!SincePump.isValid() || SincePump.elapsed() >= PumpIntervalMs) {
    PumpEvents();
    SincePump.start();
  }
  Controller.View().SetProgress(sent, ProgressTotal);
}

bool TBackupRunner::FtpStopRequested() { return Controller.ShuttingDown; }

void TBackupRunner::FtpWorkEnd(const TFtpUploadResult& result) {
  // Whether or not every byte arrived, the temporary archive has done its
  // work: the next build starts a new one.
  Remover.Remove(RunArchive);
  Controller.View().ShowProgress(false);
  ProgressTotal = 0;
  if (result.Outcome != TFtpUploadOutcome::Completed && Controller.ShuttingDown) {
    InterruptedByShutdown();
    return;
  }
  if (result.Outcome != TFtpUploadOutcome::Completed) {
    ReportUploadFailure(result);
    return;
  }
  Announce(QStringLiteral(" -> Загрузка файла завершена"));
  SelectRunTaskRow();
  MarkTaskDone();
  NotifyEnd();
}

void TBackupRunner::ReportUploadFailure(const TFtpUploadResult& result) {
  const QString file = Quoted(RemoteName(RunTask));
  // The server's words are quoted as its answer; the transfer library's
  // English texts stay out of the log.
  const QString reply =
      result.ServerReply.isEmpty() ? QString() : QStringLiteral(": ответ сервера ") + Quoted(result.ServerReply);
  QString line;
  switch (result.Outcome) {
    case TFtpUploadOutcome::Completed:
      return;
    case TFtpUploadOutcome::LocalFileError:
      line = QStringLiteral(" -> Не могу открыть архив ") + Quoted(RunArchive) + QStringLiteral(": ") +
             ReasonForUnopenedFile(RunArchive);
      break;
    case TFtpUploadOutcome::BadRemotePath:
      line = QStringLiteral(" -> Путь на сервере или имя файла содержит недопустимые символы");
      break;
    case TFtpUploadOutcome::CannotConnect:
      line = QStringLiteral(" -> Не могу соединиться с сервером");
      break;
    case TFtpUploadOutcome::LoginRefused:
      line = QStringLiteral(" -> Сервер отклонил вход: неверное имя пользователя или пароль");
      break;
    case TFtpUploadOutcome::FolderRefused:
      line = QStringLiteral(" -> Не могу перейти в папку ") + Quoted(UploadFolder) +
             QStringLiteral(" на сервере: папка не существует или недоступна");
      break;
    case TFtpUploadOutcome::TransferRefused:
      line = QStringLiteral(" -> Сервер не принял файл ") + file + reply;
      break;
    case TFtpUploadOutcome::TransferCutShort:
      line = QStringLiteral(" -> Загрузка файла ") + file + QStringLiteral(" прервана: ") +
             (result.Sent < result.Total
                  ? QStringLiteral("передано %1 из %2 байт").arg(result.Sent).arg(result.Total)
                  : QStringLiteral("сервер не подтвердил приём файла") + reply);
      break;
  }
  Announce(line);
}
