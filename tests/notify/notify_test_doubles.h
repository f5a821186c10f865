#pragma once

#include <QElapsedTimer>
#include <QStringList>

#include "core/main_view.h"
#include "notify/sound_player.h"

// A view that records the balloon requests, with the time each came.
class TBalloonView final : public IMainView {
 public:
  TBalloonView() { Clock.start(); }

  void ShowBalloon(const QString& title, const QString& text, int timeoutSeconds) override {
    Events.append(QStringLiteral("show|%1|%2|%3").arg(title, text).arg(timeoutSeconds));
    ShownAt = Clock.elapsed();
  }
  void HideBalloon() override {
    Events.append(QStringLiteral("hide"));
    HiddenAt = Clock.elapsed();
  }

  void RefreshTaskList() override {}
  void RefreshFileList() override {}
  void RefreshLog() override {}
  void SelectTaskRow(int) override {}
  void SelectFileRow(int) override {}
  void ShowWarning(const QString&, const QString&) override {}
  bool AskQuestion(const QString&, const QString&) override { return false; }
  TFailureAnswer AskFailure(const QString&, const QString&) override {
    return TFailureAnswer::Abort;
  }
  void HideMainWindow() override {}
  void ShowMainWindow() override {}
  void ApplyPanels(bool, bool) override {}
  void ShowProgress(bool) override {}
  void SetProgress(qint64, qint64) override {}
  void OpenTaskEditor(bool, const QString&) override {}

  QStringList Events;
  qint64 ShownAt = -1;
  qint64 HiddenAt = -1;

 private:
  QElapsedTimer Clock;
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
