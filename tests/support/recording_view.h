#pragma once

#include <QStringList>
#include <QVector>
#include <functional>

#include "core/main_view.h"

// The window as the controller, the scheduler and a run see it: records what
// they asked of it (texts and titles apart) and answers with scripted answers.
class TRecordingView final : public IMainView {
 public:
  void RefreshTaskList() override { ++TaskListRefreshes; }
  void RefreshFileList() override { ++FileListRefreshes; }
  void RefreshLog() override { ++LogRefreshes; }
  void SelectTaskRow(int row) override { SelectedTaskRow = row; }
  void SelectFileRow(int row) override {
    SelectedFileRows.append(row);
    if (OnSelectFileRow) OnSelectFileRow(row);
  }
  void ShowWarning(const QString& text, const QString& title) override {
    Warnings.append(text);
    WarningTitles.append(title);
  }
  bool AskQuestion(const QString& text, const QString& title) override {
    Questions.append(text);
    QuestionTitles.append(title);
    if (WhileAsking) WhileAsking();
    return Answer;
  }
  TFailureAnswer AskFailure(const QString& text, const QString& title,
                            const QVector<TFailureAnswer>& offered) override {
    FailurePrompts.append(text);
    FailureTitles.append(title);
    FailureOffers.append(offered);
    if (WhileAsking) WhileAsking();
    return FailureAnswer;
  }
  void HideMainWindow() override { Hidden = true; }
  void ShowMainWindow() override { Hidden = false; }
  void ApplyPanels(bool showToolbar, bool showLog) override {
    ToolbarShown = showToolbar;
    LogShown = showLog;
  }
  void ShowBalloon(const QString& title, const QString& text, int) override {
    Balloons.append(text);
    BalloonTitles.append(title);
  }
  // The positions and maximum kept are those of the bar's latest showing (a
  // delivery run shows it for its build, then for its upload or burn).
  void ShowProgress(bool visible) override {
    ProgressVisible = visible;
    (visible ? ProgressShown : ProgressHidden) += 1;
    if (visible) {
      ProgressPositions.clear();
      ProgressMaximum = -1;
    }
  }
  void SetProgress(qint64 position, qint64 maximum) override {
    ProgressPositions.append(position);
    ProgressMaximum = maximum;
    if (OnProgress) OnProgress(position);
  }
  void SetTrayHint(const QString& hint) override { TrayHints.append(hint); }
  void OpenTaskEditor(bool editMode, const QString& taskName) override {
    EditorRequests.append((editMode ? QStringLiteral("edit:") : QStringLiteral("new:")) + taskName);
  }

  int TaskListRefreshes = 0;
  int FileListRefreshes = 0;
  int LogRefreshes = 0;
  int SelectedTaskRow = -2;
  QVector<int> SelectedFileRows;
  QStringList Warnings;
  QStringList WarningTitles;
  QStringList Questions;
  QStringList QuestionTitles;
  QStringList FailurePrompts;
  QStringList FailureTitles;
  QVector<QVector<TFailureAnswer>> FailureOffers;  // the answers each box offered
  QStringList Balloons;
  QStringList BalloonTitles;
  QStringList EditorRequests;
  bool Answer = true;
  TFailureAnswer FailureAnswer = TFailureAnswer::Abort;
  bool Hidden = false;
  bool ToolbarShown = true;
  bool LogShown = true;
  bool ProgressVisible = false;
  int ProgressShown = 0;
  int ProgressHidden = 0;
  QVector<qint64> ProgressPositions;
  qint64 ProgressMaximum = -1;
  QStringList TrayHints;

  // Let a test act in the middle of a run, as a user clicking would.
  std::function<void(int)> OnSelectFileRow;
  std::function<void(qint64)> OnProgress;
  // Runs while a question or a failure box is open (ticks and run
  // completions are handled then), before the answer.
  std::function<void()> WhileAsking;
};
