#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "core/controller_parts.h"
#include "notify/sound_player.h"
#include "store/backup_task.h"

class TMainController;

// The run a notice tells of.
struct TRunNotice {
  QString TaskName;
  TDestinationKind Destination = TDestinationKind::Folder;
  // Files the run left out of its archive: the end balloon and the e-mail
  // notice say how many instead of an unqualified success.
  int LeftOutFiles = 0;
  // A warning the balloon and the notice carry ("Внимание: ..."), if any.
  QString Warning;
};

// A run that did not do its work.
struct TRunFailureNotice {
  QString TaskName;
  // Why, as the run's last line said it.
  QString Reason;
  // The run's log lines, stamped, from its start on.
  QStringList LogLines;
};

// Announces the start and the successful end of a run, as the settings ask:
// a sound, a tray balloon and, at the end only, an e-mail notice.
class TNotifier final : public IRunAnnouncer {
 public:
  // How long a notice stays on the screen. Nothing waits for it: the
  // desktop (or the tray) takes it down by itself.
  static constexpr int BalloonTimeoutSeconds = 5;

  // Plays through Qt Multimedia.
  explicit TNotifier(TMainController& controller);
  TNotifier(TMainController& controller, std::unique_ptr<ISoundPlayer> player);
  ~TNotifier() override;
  TNotifier(const TNotifier&) = delete;
  TNotifier& operator=(const TNotifier&) = delete;

  // Start sound, then start balloon.
  void NotifyStart(const QString& name) override;
  // End sound, end balloon, then the e-mail notice when it is on.
  void NotifyEnd(const TRunNotice& run);
  // The e-mail notice of the run; reports through the event log only.
  void SendMailNotice(const TRunNotice& run);
  // A failed run: a balloon and, when e-mail is on, a mail, both headed
  // "Задание \"X\" не выполнено" and giving the reason; the mail also
  // carries the run's log lines. Nobody may be at the screen: an unattended
  // machine must not keep a failure to itself.
  void NotifyFailure(const TRunFailureNotice& run);
  static QString FailureHeadline(const QString& taskName);

  // The body lines of the notice of the run.
  QStringList NoticeBody(const TRunNotice& run) const;

  // Certificate authorities for the mail server's certificate (a private
  // server); empty means the system's.
  void SetMailCaFile(const QString& path) { MailCaFile = path; }

 private:
  void PlaySound(const QString& path);
  void ShowBalloon(const QString& text);
  void LogSoundFailure(const QString& path);
  // Sends `body` under `subject` with the mail settings; reports through the
  // event log only.
  void SendMail(const QString& subject, const QStringList& body);

  TMainController& Controller;
  std::unique_ptr<ISoundPlayer> Player;
  QString MailCaFile;
};
