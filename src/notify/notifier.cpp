/*
 * Turns a run's start, end and failure into a sound, a tray balloon and an e-mail, reading the
 * settings from the controller on every call. A sound can fail in two ways: Play returning false
 * or throwing, or the player later reporting through OnFailure. Both end in the same log line.
 * SendMail checks the SMTP settings, validates the port, fills a TSmtpClient and a TMailMessage
 * and sends. Every outcome, including exceptions, is reported only through the event log.
 */
#include "notify/notifier.h"

#include <exception>

#include "core/main_controller.h"
#include "notify/mail_message.h"
#include "notify/media_sound_player.h"
#include "notify/smtp_client.h"
#include "platform/event_pump.h"

namespace {

const QString BalloonTitle = QStringLiteral("Arkwell");
// What the tray can show of a balloon.
constexpr qsizetype MaxBalloonTitle = 63;
// ShowBalloon cuts the title and text to these lengths, so a long task name or warning is
// truncated.
constexpr qsizetype MaxBalloonText = 255;

// The text is quoted as it stands; embedded quotes are not escaped.
QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

TNotifier::TNotifier(TMainController& controller)
    : TNotifier(controller, std::make_unique<TMediaSoundPlayer>()) {}

TNotifier::TNotifier(TMainController& controller, std::unique_ptr<ISoundPlayer> player)
    : Controller(controller), Player(std::move(player)) {
  // Failures the player detects after Play has returned are logged exactly like the synchronous
  // ones in PlaySound.
  Player->OnFailure = [this](const QString& path) { LogSoundFailure(path); };
}

TNotifier::~TNotifier() = default;

void TNotifier::NotifyStart(const QString& name) {
  const TAppSettings& s = Controller.Settings;
  // With no sound path configured, nothing is played and nothing is logged.
  if (s.SoundOn && !s.TaskStart.isEmpty()) PlaySound(s.TaskStart);
  if (s.TrayOn) {
    ShowBalloon(QStringLiteral("Выполняю задание ") + Quoted(name) + QStringLiteral(" ..."));
  }
}

void TNotifier::NotifyEnd(const TRunNotice& run) {
  const TAppSettings& s = Controller.Settings;
  if (s.SoundOn && !s.TaskStop.isEmpty()) PlaySound(s.TaskStop);
  if (s.TrayOn) {
    // Precedence: a warning first, then the count of left-out files, then plain success.
    if (!run.Warning.isEmpty()) {
      // The warning alone: with the task's name it would not fit the balloon.
      ShowBalloon(run.Warning);
    } else if (run.LeftOutFiles > 0) {
      ShowBalloon(QStringLiteral("Задание ") + Quoted(run.TaskName) +
                  QStringLiteral(" выполнено, пропущено файлов: ") + QString::number(run.LeftOutFiles));
    } else {
      ShowBalloon(QStringLiteral("Задание ") + Quoted(run.TaskName) + QStringLiteral(" успешно выполнено!"));
    }
  }
  // The mail depends on EmailOn alone, not on the tray or sound settings.
  if (s.EmailOn) SendMailNotice(run);
}

// A sound that cannot be played is not worth a lost backup or a lost notice:
// say so in the log and go on.
void TNotifier::PlaySound(const QString& path) {
  bool started = false;
  // Only std::exception is caught. A false return from Play, for example for a missing or
  // unreadable file with the media player, is logged the same way.
  try {
    started = Player->Play(path);
  } catch (const std::exception&) {
    started = false;
  }
  if (!started) LogSoundFailure(path);
}

void TNotifier::LogSoundFailure(const QString& path) {
  Controller.Log.Add(QStringLiteral(" -> Не удалось воспроизвести звук ") + Quoted(path));
}

// The notice is handed over and the run goes on at once: holding the thread
// while it shows would freeze the window and delay the backup it announces.
void TNotifier::ShowBalloon(const QString& text) {
  Controller.View().ShowBalloon(BalloonTitle.left(MaxBalloonTitle), text.left(MaxBalloonText),
                                BalloonTimeoutSeconds);
}

QStringList TNotifier::NoticeBody(const TRunNotice& run) const {
  QStringList body;
  body.append(Controller.Log.Stamp() + QStringLiteral(" -> Выполнено задание ") + Quoted(run.TaskName));
  switch (run.Destination) {
    // A folder destination adds no line of its own, so the body may hold only the stamped
    // headline.
    case TDestinationKind::Folder:
      break;
    case TDestinationKind::Disc:
      body.append(QStringLiteral("Архив успешно записан на диск"));
      break;
    case TDestinationKind::Server:
      body.append(QStringLiteral("Архив успешно загружен в ") + Quoted(Controller.Settings.FtpPath));
      break;
  }
  if (run.LeftOutFiles > 0)
    body.append(QStringLiteral("Архив создан, пропущено файлов: ") + QString::number(run.LeftOutFiles));
  if (!run.Warning.isEmpty()) body.append(run.Warning);
  return body;
}

QString TNotifier::FailureHeadline(const QString& taskName) {
  return QStringLiteral("Задание ") + Quoted(taskName) + QStringLiteral(" не выполнено");
}

void TNotifier::NotifyFailure(const TRunFailureNotice& run) {
  const TAppSettings& s = Controller.Settings;
  const QString headline = FailureHeadline(run.TaskName);
  // The balloon does not depend on EmailOn, and a failure plays no sound.
  if (s.TrayOn) ShowBalloon(headline + QStringLiteral(": ") + run.Reason);
  if (!s.EmailOn) return;
  QStringList body;
  body.append(Controller.Log.Stamp() + QStringLiteral(" -> ") + headline + QStringLiteral(": ") + run.Reason);
  // An empty line separates the headline from the run's log lines.
  body.append(QString());
  body.append(run.LogLines);
  SendMail(headline, body);
}

void TNotifier::SendMailNotice(const TRunNotice& run) {
  SendMail(QStringLiteral("Arkwell-Notification"), NoticeBody(run));
}

void TNotifier::SendMail(const QString& subject, const QStringList& body) {
  TEventLog& log = Controller.Log;
  TMailMessage message;
  message.BodyLines = body;

  const TAppSettings& s = Controller.Settings;
  // The settings are checked in the order host, user, password, port. Only the first missing one
  // is logged, and nothing is sent.
  const QString missing = s.SmtpHost.isEmpty()   ? QStringLiteral(" -> Не указан хост!")
                          : s.SmtpUser.isEmpty() ? QStringLiteral(" -> Не указано имя!")
                          : s.SmtpPassword.isEmpty() ? QStringLiteral(" -> Не указан пароль!")
                          : s.SmtpPort.isEmpty() ? QStringLiteral(" -> Не указан порт!")
                                                 : QString();
  // This replaces the generic missing-password line only when the password was stored but could
  // not be read.
  if (missing == QStringLiteral(" -> Не указан пароль!") && !s.SmtpPasswordProblem.isEmpty()) {
    // A stored password this user cannot open: say so, not that none was given.
    log.Add(QStringLiteral(" -> Уведомление не отправлено: сохранённый пароль SMTP не удаётся "
                           "прочитать: ") +
            s.SmtpPasswordProblem + QStringLiteral(". Введите его заново в настройках"));
    return;
  }
  if (!missing.isEmpty()) {
    log.Add(missing);
    return;
  }

  const QString unexpected = QStringLiteral(" -> При отправке произошла непредвиденная ошибка!");
  try {
    bool isNumber = false;
    // The port is parsed in base 10, so "587" gives 587. A value like "abc", "0" or "65536" logs
    // the generic error without any connection.
    const int port = s.SmtpPort.toInt(&isNumber, 10);
    if (!isNumber || port < 1 || port > 65535) {
      log.Add(unexpected);
      return;
    }
    TSmtpClient client;
    client.SetHost(s.SmtpHost);
    client.SetPort(port);
    client.SetUserName(s.SmtpUser);
    client.SetPassword(s.SmtpPassword);
    client.SetCaFile(MailCaFile);
    PumpEvents();

    message.SenderAddress = NoticeSenderAddress(s.SmtpUser, s.SmtpHost);
    // The sender's display name is the same as its address.
    message.SenderName = message.SenderAddress;
    message.Subject = subject;
    message.Recipients = ParseAddressList(s.MailTo);
    // The date comes from the controller's clock.
    message.Date = Controller.Clock().Now();

    QString error;
    if (client.Send(message, &error)) {
      log.Add(QStringLiteral(" -> Уведомление на Email отправлено!"));
    } else {
      log.Add(QStringLiteral(" -> Произошла ошибка: ") + error);
    }
  } catch (...) {
    log.Add(unexpected);
  }
}
