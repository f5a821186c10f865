#pragma once

#include <QString>
#include <memory>

#include "notify/sound_player.h"

class QAudioOutput;
class QMediaPlayer;

// ISoundPlayer on Qt Multimedia (wave, MP3, WMA through the platform's media
// back end).
class TMediaSoundPlayer final : public ISoundPlayer {
 public:
  TMediaSoundPlayer();
  ~TMediaSoundPlayer() override;

  bool Play(const QString& path) override;

 private:
  // Made on the first play: the media back end is loaded only when a sound is
  // actually wanted.
  void CreatePlayer();

  std::unique_ptr<QAudioOutput> Output;
  std::unique_ptr<QMediaPlayer> Player;
  QString CurrentPath;
  bool FailureReported = false;
};
