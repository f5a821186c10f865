#pragma once

#include <QMainWindow>
#include <memory>

#include "core/main_view.h"
#include "ui/dialog_commands.h"
#include "ui/window_services.h"

class QAction;
class QMenu;
class QProgressBar;
class QSplitter;
class QSystemTrayIcon;
class QToolBar;
class QTreeView;
class QWidget;
class TBalloons;
class TFileListModel;
class THeaderBand;
class TLogView;
class TMainController;
class TProgressPacer;
class TTaskListModel;

// The main window: the task list, the entries of the selected task and the
// event log, with the menus, the toolbar and the tray icon. It holds no logic:
// it shows the controller's models and hands every command to the controller
// or to the dialogs.
class TForm1 final : public QMainWindow, public IMainView {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  explicit TForm1(TWindowServices services, QWidget* parent = nullptr);
  ~TForm1() override;

  // Connects the window to the controller it shows; called once, before the
  // controller starts.
  void AttachController(TMainController* controller);

  // IMainView
  void RefreshTaskList() override;
  void RefreshFileList() override;
  void RefreshLog() override;
  void SelectTaskRow(int row) override;
  void SelectFileRow(int row) override;
  void ShowWarning(const QString& text, const QString& title) override;
  bool AskQuestion(const QString& text, const QString& title) override;
  TFailureAnswer AskFailure(const QString& text, const QString& title,
                            const QVector<TFailureAnswer>& offered) override;
  void HideMainWindow() override;
  void ShowMainWindow() override;
  void ApplyPanels(bool showToolbar, bool showLog) override;
  void ShowBalloon(const QString& title, const QString& text, int timeoutSeconds) override;
  void ShowProgress(bool visible) override;
  void SetProgress(qint64 position, qint64 maximum) override;
  void SetTrayHint(const QString& hint) override;
  void OpenTaskEditor(bool editMode, const QString& taskName) override;

  // Closing while a disc is written asks whether to wait for the end of the
  // burn. A termination signal cannot ask: it stops the writer and waits for
  // the disc to be closed, at most BurnClosingLimitMs.
  bool AskBeforeCuttingBurn = true;
  static constexpr int BurnClosingLimitMs = 120000;

  // Sizes at 96 dpi; Qt scales them with the screen.
  static constexpr int MinimumWidth = 733;
  static constexpr int MinimumHeight = 567;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The commands, grouped as the menus show them.
  struct TActions {
    QAction* NewTask = nullptr;
    QAction* EditTask = nullptr;
    QAction* RunNow = nullptr;
    QAction* DeleteTask = nullptr;
    QAction* Restore = nullptr;
    QAction* Exit = nullptr;
    QAction* ShowToolbar = nullptr;
    QAction* ShowLog = nullptr;
    QAction* SettingsGeneral = nullptr;
    QAction* SettingsFtp = nullptr;
    QAction* SettingsNotifications = nullptr;
    QAction* SettingsUpdates = nullptr;
    QAction* Settings = nullptr;  // the toolbar's button: the general page
    QAction* Help = nullptr;
    QAction* WebSite = nullptr;
    QAction* WriteMail = nullptr;
    QAction* About = nullptr;
    QAction* TrayShowHide = nullptr;
    QAction* TrayRestore = nullptr;
    QAction* TraySettings = nullptr;
    QAction* TrayAbout = nullptr;
    QAction* TrayExit = nullptr;
  };

  // main_window_layout.cpp
  void BuildLayout();
  QTreeView* MakeListView(const QString& objectName);
  // main_window_menus.cpp
  void BuildActions();
  void BuildMenus();
  void BuildToolbar();
  void BuildTray();
  void ConnectCommands();

  // Runs `operation` on the controller, when there is one.
  void OnController(void (TMainController::*operation)());
  IDialogCommands* Dialogs() const { return DialogCommands.get(); }
  void OnTaskSelectionChanged();
  // The restore window, with the selected task chosen in it.
  void OpenRestoreWindow();
  // The notification area exists and the icon is in it.
  bool HasTray() const;
  void CenterOnScreen();

  TWindowServices Services;
  TMainController* Controller = nullptr;
  std::unique_ptr<IDialogCommands> DialogCommands;
  bool ShutdownDone = false;
  void FinishDiscBurnBeforeExit();
  // Set while the window selects a task row itself, so that the selection
  // does not come back as a click.
  bool SelectingTaskRow = false;

  TActions Actions;
  THeaderBand* Header = nullptr;
  QToolBar* ToolBar = nullptr;
  QSplitter* Splitter = nullptr;
  QTreeView* TaskList = nullptr;
  QTreeView* FileList = nullptr;
  TTaskListModel* TaskModel = nullptr;
  TFileListModel* FileModel = nullptr;
  QProgressBar* Progress = nullptr;
  std::unique_ptr<TProgressPacer> ProgressPacer;
  QWidget* LogPanel = nullptr;
  TLogView* LogView = nullptr;
  QSystemTrayIcon* Tray = nullptr;
  QMenu* TrayMenu = nullptr;
  TBalloons* Balloons = nullptr;
};
