#pragma once

#include "core/main_view.h"

// A window that shows nothing and declines every question. Tests and
// benchmarks derive from it and override only what they watch.
class TQuietView : public IMainView {
 public:
  void RefreshTaskList() override {}
  void RefreshFileList() override {}
  void RefreshLog() override {}
  void SelectTaskRow(int) override {}
  void SelectFileRow(int) override {}
  void ShowWarning(const QString&, const QString&) override {}
  bool AskQuestion(const QString&, const QString&) override { return false; }
  TFailureAnswer AskFailure(const QString&, const QString&, const QVector<TFailureAnswer>&) override {
    return TFailureAnswer::Abort;
  }
  void HideMainWindow() override {}
  void ShowMainWindow() override {}
  void ApplyPanels(bool, bool) override {}
  void ShowBalloon(const QString&, const QString&, int) override {}
  void ShowProgress(bool) override {}
  void SetProgress(qint64, qint64) override {}
  void OpenTaskEditor(bool, const QString&) override {}
};
