#pragma once

#include <QString>
#include <QVector>

// The window as the controller and the runs see it. The Qt main window
// implements it; tests implement it with scripted answers.
class IMainView {
 public:
  // The answers to the box of a file that failed: "Прервать", "Повторить",
  // "Пропустить", "Пропустить все".
  enum class TFailureAnswer { Abort, Retry, Ignore, IgnoreAll };

  virtual ~IMainView() = default;

  virtual void RefreshTaskList() = 0;
  virtual void RefreshFileList() = 0;
  virtual void RefreshLog() = 0;
  // Selects task row `row` in the list (-1: none) without calling back.
  virtual void SelectTaskRow(int row) = 0;
  // Selects (and scrolls to) file row `row` during a build.
  virtual void SelectFileRow(int row) = 0;

  virtual void ShowWarning(const QString& text, const QString& title) = 0;
  // Yes/No question; true for Yes.
  virtual bool AskQuestion(const QString& text, const QString& title) = 0;
  // The box of a file that failed in a run the user started: `text` names
  // the file and the reason; one button per answer `offered`, in that
  // order, the first the default. Escape and closing the box answer Abort.
  virtual TFailureAnswer AskFailure(const QString& text, const QString& title,
                                    const QVector<TFailureAnswer>& offered) = 0;

  // Hides the main window and its taskbar button (the tray icon stays), or
  // shows and restores it.
  virtual void HideMainWindow() = 0;
  virtual void ShowMainWindow() = 0;
  // Shows or hides the toolbar and the log panel (and their menu check marks).
  virtual void ApplyPanels(bool showToolbar, bool showLog) = 0;

  // A notice with the information icon, shown for `timeoutSeconds` and then
  // taken down by the desktop; the call returns at once.
  virtual void ShowBalloon(const QString& title, const QString& text, int timeoutSeconds) = 0;

  // The progress bar under the file list: builds, uploads and burns.
  virtual void ShowProgress(bool visible) = 0;
  virtual void SetProgress(qint64 position, qint64 maximum) = 0;
  // The tray icon's hint: "Arkwell", or how far the run under way has come.
  virtual void SetTrayHint(const QString& hint) { (void)hint; }

  // Opens the task editor: create mode, or edit mode for `taskName`.
  virtual void OpenTaskEditor(bool editMode, const QString& taskName) = 0;
};
