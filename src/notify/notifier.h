#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

#include "notify/sound_player.h"

class TMainController;

// Announces the start and the successful end of a run, as the settings ask:
// a sound, a tray balloon and, at the end only, an e-mail notice.
class TNotifier {
 public:
  static constexpr std::chrono::milliseconds DefaultBalloonHold{3000};
  static constexpr int BalloonTimeoutSeconds = 10;

  // Plays through Qt Multimedia.
  explicit TNotifier(TMainController& controller);
  TNotifier(TMainController& controller, std::unique_ptr<ISoundPlayer> player);
  ~TNotifier();
  TNotifier(const TNotifier&) = delete;
  TNotifier& operator=(const TNotifier&) = delete;

  // Start sound, then start balloon.
  void NotifyStart(const QString& name);
  // End sound, end balloon, then the e-mail notice when it is on.
  void NotifyEnd();
  // The e-mail notice for the controller's current task; reports through
  // the event log only.
  void SendMailNotice();

  // The body lines of the notice for the current task and destination.
  QStringList NoticeBody() const;

  // Files the ending run left out of its archive: the end balloon and the
  // e-mail notice say how many instead of an unqualified success.
  void SetLeftOutFiles(int count) { LeftOutFiles = count; }

  // How long a balloon holds the thread before it is hidden again.
  void SetBalloonHold(std::chrono::milliseconds hold) { BalloonHold = hold; }
  // Certificate authorities for the mail server's certificate (a private
  // server); empty means the system's.
  void SetMailCaFile(const QString& path) { MailCaFile = path; }

 private:
  void PlaySound(const QString& path);
  void ShowBalloon(const QString& text);
  void LogSoundFailure(const QString& path);

  TMainController& Controller;
  std::unique_ptr<ISoundPlayer> Player;
  std::chrono::milliseconds BalloonHold = DefaultBalloonHold;
  QString MailCaFile;
  int LeftOutFiles = 0;
};
