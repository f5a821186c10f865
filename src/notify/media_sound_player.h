#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "notify/sound_player.h"

class QObject;
class QThread;
class TSoundWorker;

// ISoundPlayer on Qt Multimedia: wave, MP3 and WMA through GStreamer, whose
// decoders for them come from the plugin packages tools/deps.sh installs.
//
// The player lives on a thread of its own: loading the media back end takes
// from a fifth of a second to seconds on a busy machine, and opening each
// file tens of milliseconds more, which would hold the window and the run
// the sound announces. What it reports comes back to the thread that made
// this object, through that thread's event loop.
class TMediaSoundPlayer final : public ISoundPlayer {
 public:
  TMediaSoundPlayer();
  ~TMediaSoundPlayer() override;
  TMediaSoundPlayer(const TMediaSoundPlayer&) = delete;
  TMediaSoundPlayer& operator=(const TMediaSoundPlayer&) = delete;

  bool Play(const QString& path) override;

  // Called with the path of a sound the back end decoded and played to its
  // end (nothing waits for it; it shows that the format is supported).
  std::function<void(const QString& path)> OnPlayedToEnd;

 private:
  // Started on the first play: the media back end is loaded only when a
  // sound is actually wanted.
  void StartThread();

  // Where the reports are delivered: an object of the owner's thread, gone
  // with this object so that a late report finds nobody.
  std::unique_ptr<QObject> Reports;
  std::unique_ptr<QThread> Thread;
  TSoundWorker* Worker = nullptr;  // lives on Thread, deleted there
};
