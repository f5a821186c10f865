#include "notify/media_sound_player.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

TMediaSoundPlayer::TMediaSoundPlayer() = default;

// The player goes before the output it plays through.
TMediaSoundPlayer::~TMediaSoundPlayer() {
  Player.reset();
  Output.reset();
}

void TMediaSoundPlayer::CreatePlayer() {
  Output = std::make_unique<QAudioOutput>();
  Player = std::make_unique<QMediaPlayer>();
  Player->setAudioOutput(Output.get());

  // Decoding happens after Play has returned; a file the back end cannot
  // handle shows up here, once per play.
  auto reportFailure = [this] {
    if (FailureReported || CurrentPath.isEmpty()) return;
    FailureReported = true;
    if (OnFailure) OnFailure(CurrentPath);
  };
  QObject::connect(Player.get(), &QMediaPlayer::errorOccurred, Player.get(),
                   [reportFailure](QMediaPlayer::Error error, const QString&) {
                     if (error != QMediaPlayer::NoError) reportFailure();
                   });
  QObject::connect(Player.get(), &QMediaPlayer::mediaStatusChanged, Player.get(),
                   [this, reportFailure](QMediaPlayer::MediaStatus status) {
                     if (status == QMediaPlayer::InvalidMedia) reportFailure();
                     if (status == QMediaPlayer::EndOfMedia && !CurrentPath.isEmpty() &&
                         !FailureReported && OnPlayedToEnd)
                       OnPlayedToEnd(CurrentPath);
                   });
}

bool TMediaSoundPlayer::Play(const QString& path) {
  const QFileInfo file(path);
  if (!file.isFile() || !file.isReadable()) return false;
  if (!Player) CreatePlayer();

  // Close what was open before, so its failure can no longer be reported
  // under the new file's name.
  CurrentPath.clear();
  Player->stop();
  Player->setSource(QUrl());

  CurrentPath = file.absoluteFilePath();
  FailureReported = false;
  Player->setSource(QUrl::fromLocalFile(CurrentPath));
  Player->play();
  return true;
}
