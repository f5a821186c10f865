#pragma once

#include <QString>
#include <memory>

#include "notify/sound_player.h"

class QAudioOutput;
class QMediaPlayer;

// ISoundPlayer on Qt Multimedia: wave, MP3 and WMA through GStreamer, whose
// decoders for them come from the plugin packages tools/deps.sh installs.
class TMediaSoundPlayer final : public ISoundPlayer {
 public:
  TMediaSoundPlayer();
  ~TMediaSoundPlayer() override;

  bool Play(const QString& path) override;

  // Called with the path of a sound the back end decoded and played to its
  // end (nothing waits for it; it shows that the format is supported).
  std::function<void(const QString& path)> OnPlayedToEnd;

 private:
  // Made on the first play: the media back end is loaded only when a sound is
  // actually wanted.
  void CreatePlayer();

  std::unique_ptr<QAudioOutput> Output;
  std::unique_ptr<QMediaPlayer> Player;
  QString CurrentPath;
  bool FailureReported = false;
};
