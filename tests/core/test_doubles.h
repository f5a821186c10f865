/*
 * Gives core tests a clock and a main view they can control and inspect. TFixedClock returns the
 * time last passed to its constructor or to Set. TRecordingView implements IMainView by counting
 * refreshes and keeping the last selected rows and the window and panel flags. It also appends
 * each warning, question, failure prompt, balloon and editor request as text. AskQuestion and
 * AskFailure return the preset Answer and FailureAnswer, so a test sets these before triggering
 * the code that asks. All state is in public fields so assertions can read it directly.
 */
#pragma once

#include <QDateTime>
#include <QStringList>

#include "core/main_view.h"
#include "platform/clock.h"

// A clock that stands still where the test puts it.
class TFixedClock final : public IClock {
 public:
  explicit TFixedClock(QDateTime now) : Current(std::move(now)) {}
  QDateTime Now() const override { return Current; }
  void Set(const QDateTime& now) { Current = now; }

 private:
  QDateTime Current;
};

// A view that records what the controller asked of it and answers questions
// with a scripted answer.
class TRecordingView final : public IMainView {
 public:
  void RefreshTaskList() override { ++TaskListRefreshes; }
  void RefreshFileList() override { ++FileListRefreshes; }
  void RefreshLog() override { ++LogRefreshes; }
  void SelectTaskRow(int row) override { SelectedTaskRow = row; }
  void SelectFileRow(int row) override { SelectedFileRow = row; }
  void ShowWarning(const QString& text, const QString& title) override {
    Warnings.append(title + QStringLiteral(": ") + text);
  }
  bool AskQuestion(const QString& text, const QString& title) override {
    Questions.append(title + QStringLiteral(": ") + text);
    return Answer;
  }
  // Only the text is kept and the title is dropped, whereas warnings, questions and balloons are
  // stored as "title: text".
  TFailureAnswer AskFailure(const QString& text, const QString&) override {
    Failures.append(text);
    return FailureAnswer;
  }
  void HideMainWindow() override { Hidden = true; }
  void ShowMainWindow() override { Hidden = false; }
  void ApplyPanels(bool showToolbar, bool showLog) override {
    ToolbarShown = showToolbar;
    LogShown = showLog;
  }
  void ShowBalloon(const QString& title, const QString& text, int) override {
    Balloons.append(title + QStringLiteral(": ") + text);
  }
  void HideBalloon() override {}
  void ShowProgress(bool visible) override { ProgressVisible = visible; }
  void SetProgress(qint64, qint64) override {}
  // Stored as "edit:" or "new:" followed by the task name, e.g. "new:" plus an empty name when a
  // blank task is opened.
  void OpenTaskEditor(bool editMode, const QString& taskName) override {
    EditorRequests.append((editMode ? QStringLiteral("edit:") : QStringLiteral("new:")) + taskName);
  }

  int TaskListRefreshes = 0;
  int FileListRefreshes = 0;
  int LogRefreshes = 0;
  // -2 lets a test tell "SelectTaskRow was never called" apart from a controller that selected row
  // -1.
  int SelectedTaskRow = -2;
  int SelectedFileRow = -2;
  QStringList Warnings;
  QStringList Questions;
  QStringList Failures;
  QStringList Balloons;
  QStringList EditorRequests;
  bool Answer = true;
  TFailureAnswer FailureAnswer = TFailureAnswer::Abort;
  bool Hidden = false;
  bool ToolbarShown = true;
  bool LogShown = true;
  bool ProgressVisible = false;
};
