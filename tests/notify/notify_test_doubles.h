#pragma once

#include <QStringList>

#include "quiet_view.h"
#include "notify/sound_player.h"

// A view that records the balloon requests.
class TBalloonView final : public TQuietView {
 public:
  void ShowBalloon(const QString& title, const QString& text, int timeoutSeconds) override {
    Events.append(QStringLiteral("show|%1|%2|%3").arg(title, text).arg(timeoutSeconds));
  }

  QStringList Events;
};

// A sound player that records what it was asked to play; files listed in
// Unplayable fail as a real player fails on a missing file.
class TRecordingSoundPlayer final : public ISoundPlayer {
 public:
  bool Play(const QString& path) override {
    Played.append(path);
    return !Unplayable.contains(path);
  }
  // What a real player does when decoding fails after Play has returned.
  void FailLater(const QString& path) {
    if (OnFailure) OnFailure(path);
  }

  QStringList Played;
  QStringList Unplayable;
};
