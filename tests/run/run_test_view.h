#pragma once

#include <QDateTime>
#include <QStringList>
#include <QVector>
#include <chrono>
#include <functional>
#include <optional>

#include "core/main_view.h"
#include "platform/clock.h"

// A clock that stands where the test puts it.
class TRunTestClock final : public IClock {
 public:
  explicit TRunTestClock(QDateTime now) : Current(std::move(now)) {}
  QDateTime Now() const override { return Current; }
  void Set(const QDateTime& now) { Current = now; }

 private:
  QDateTime Current;
};

// The window as a run sees it: records what the run showed and answers the
// archive writer's failure prompt with a scripted answer.
class TRunTestView final : public IMainView {
 public:
  void RefreshTaskList() override {}
  void RefreshFileList() override { ++FileListRefreshes; }
  void RefreshLog() override {}
  void SelectTaskRow(int row) override { SelectedTaskRow = row; }
  void SelectFileRow(int row) override {
    SelectedFileRows.append(row);
    if (OnSelectFileRow) OnSelectFileRow(row);
  }
  void ShowWarning(const QString& text, const QString&) override { Warnings.append(text); }
  bool AskQuestion(const QString&, const QString&) override {
    if (WhileAsking) WhileAsking();
    return true;
  }
  TFailureAnswer AskFailure(const QString& text, const QString& title) override {
    FailurePrompts.append(text);
    FailureTitles.append(title);
    return FailureAnswer;
  }
  // A scheduled run's prompt: answered as above, or by nobody at all.
  std::optional<TFailureAnswer> AskFailureWithin(const QString& text, const QString& title,
                                                 std::chrono::milliseconds timeout) override {
    PromptTimeouts.append(timeout);
    if (NobodyAnswers) {
      FailurePrompts.append(text);
      FailureTitles.append(title);
      return std::nullopt;
    }
    return AskFailure(text, title);
  }
  void HideMainWindow() override {}
  void ShowMainWindow() override {}
  void ApplyPanels(bool, bool) override {}
  void ShowBalloon(const QString&, const QString& text, int) override { Balloons.append(text); }
  void HideBalloon() override {}
  void ShowProgress(bool visible) override {
    ProgressVisible = visible;
    (visible ? ProgressShown : ProgressHidden) += 1;
  }
  void SetProgress(qint64 position, qint64 maximum) override {
    ProgressPositions.append(position);
    ProgressMaximum = maximum;
    if (OnProgress) OnProgress(position);
  }
  void OpenTaskEditor(bool, const QString&) override {}

  int FileListRefreshes = 0;
  int SelectedTaskRow = -2;
  QVector<int> SelectedFileRows;
  QStringList Warnings;
  QStringList FailurePrompts;
  QStringList FailureTitles;
  TFailureAnswer FailureAnswer = TFailureAnswer::Ignore;
  bool NobodyAnswers = false;
  QVector<std::chrono::milliseconds> PromptTimeouts;  // one per prompt that could time out
  QStringList Balloons;
  bool ProgressVisible = false;
  int ProgressShown = 0;
  int ProgressHidden = 0;
  QVector<qint64> ProgressPositions;
  qint64 ProgressMaximum = -1;

  // Lets a test act in the middle of a run, as a user clicking would.
  std::function<void(int)> OnSelectFileRow;
  std::function<void(qint64)> OnProgress;
  // Runs while a question is open (ticks and run completions are handled
  // then), before the answer "Да".
  std::function<void()> WhileAsking;
};
