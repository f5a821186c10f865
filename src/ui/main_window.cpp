#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMetaObject>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QTreeView>
#include <algorithm>

#include "core/main_controller.h"
#include "ui/app_icons.h"
#include "ui/balloons.h"
#include "ui/file_list_model.h"
#include "ui/log_view.h"
#include "ui/message_boxes.h"
#include "ui/progress_pacer.h"
#include "ui/task_list_model.h"

namespace {

const QString AppTitle = QStringLiteral("Arkwell");

// The progress bar counts in steps of its own, so uploads beyond the range
// of an int still show their share.
constexpr int ProgressSteps = 1000;

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm1(TWindowServices{}, parent) {}

TForm1::TForm1(TWindowServices services, QWidget* parent)
    : QMainWindow(parent), Services(std::move(services)) {
  if (!Services.MakeDialogs) Services.MakeDialogs = MakeDialogHostCommands;
  if (!Services.TrayAvailable) Services.TrayAvailable = [] {
    return QSystemTrayIcon::isSystemTrayAvailable();
  };

  setWindowTitle(AppTitle);
  setWindowIcon(AppIcon(TAppIcon::Program));
  // The toolbar and the log panel are switched only from the "Вид" menu,
  // which also saves the choice; the main window's own panel menu would not.
  setContextMenuPolicy(Qt::NoContextMenu);

  BuildActions();
  BuildLayout();
  ProgressPacer = std::make_unique<TProgressPacer>(Progress);
  BuildMenus();
  BuildToolbar();
  BuildTray();
  ConnectCommands();

  setMinimumSize(MinimumWidth, MinimumHeight);
  resize(MinimumWidth, MinimumHeight);
  CenterOnScreen();
}

TForm1::~TForm1() {
  // The controller may already be gone; nothing from here on reaches it.
  Controller = nullptr;
  // The tray menu has no parent widget to take it along.
  delete TrayMenu;
}

void TForm1::AttachController(TMainController* controller) {
  Controller = controller;
  DialogCommands = controller != nullptr ? Services.MakeDialogs(*controller, this) : nullptr;
  if (Controller != nullptr) {
    RefreshTaskList();
    RefreshFileList();
    RefreshLog();
  }
}

void TForm1::OnController(void (TMainController::*operation)()) {
  if (Controller != nullptr) (Controller->*operation)();
}

bool TForm1::HasTray() const {
  return Tray != nullptr && Tray->isVisible() && Services.TrayAvailable();
}

void TForm1::CenterOnScreen() {
  const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (where == nullptr) return;
  setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                  where->availableGeometry()));
}

// ---- The models -------------------------------------------------------------

void TForm1::RefreshTaskList() {
  if (Controller == nullptr) return;
  SelectingTaskRow = true;
  TaskModel->SetRows(Controller->TaskRows);
  SelectingTaskRow = false;
  // A rebuilt list has lost its selection; the controller's row is the one
  // to show.
  const QModelIndex current = TaskList->currentIndex();
  if (!current.isValid() || current.row() != Controller->SelectedRow) {
    SelectTaskRow(Controller->SelectedRow);
  }
}

void TForm1::RefreshFileList() {
  if (Controller == nullptr) return;
  FileModel->SetRows(Controller->FileRows);
}

void TForm1::RefreshLog() {
  if (Controller == nullptr) return;
  LogView->ShowLines(Controller->Log.Lines());
}

void TForm1::SelectTaskRow(int row) {
  SelectingTaskRow = true;
  if (row >= 0 && row < TaskModel->rowCount()) {
    const QModelIndex index = TaskModel->index(row, 0);
    TaskList->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    TaskList->scrollTo(index);
  } else {
    TaskList->selectionModel()->clear();
  }
  SelectingTaskRow = false;
}

void TForm1::SelectFileRow(int row) {
  if (row >= 0 && row < FileModel->rowCount()) {
    const QModelIndex index = FileModel->index(row, 0);
    FileList->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FileList->scrollTo(index);
  } else {
    FileList->selectionModel()->clear();
  }
}

void TForm1::OnTaskSelectionChanged() {
  if (SelectingTaskRow || Controller == nullptr) return;
  const QModelIndexList rows = TaskList->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  Controller->SelectRow(rows.first().row());
}

// ---- Boxes ------------------------------------------------------------------

void TForm1::ShowWarning(const QString& text, const QString& title) {
  ShowWarningBox(this, text, title);
}

bool TForm1::AskQuestion(const QString& text, const QString& title) {
  return AskYesNo(this, text, title);
}

IMainView::TFailureAnswer TForm1::AskFailure(const QString& text, const QString& title,
                                             const QVector<TFailureAnswer>& offered) {
  return AskFileFailure(this, text, title, offered);
}

void TForm1::OpenTaskEditor(bool editMode, const QString& taskName) {
  if (Dialogs() != nullptr) Dialogs()->OpenTaskEditor(editMode, taskName);
}

// ---- Window, panels, tray -----------------------------------------------------

void TForm1::HideMainWindow() {
  if (!HasTray()) {
    // Without a notification area a hidden window could not be brought back:
    // it goes to the taskbar instead.
    if (!isMinimized()) showMinimized();
    return;
  }
  hide();
}

void TForm1::ShowMainWindow() {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void TForm1::ApplyPanels(bool showToolbar, bool showLog) {
  Actions.ShowToolbar->setChecked(showToolbar);
  Actions.ShowLog->setChecked(showLog);
  ToolBar->setVisible(showToolbar);
  LogPanel->setVisible(showLog);
}

void TForm1::ShowBalloon(const QString& title, const QString& text, int timeoutSeconds) {
  Balloons->Show(title, text, timeoutSeconds);
}

void TForm1::ShowProgress(bool visible) {
  // A position still held back belongs to the transfer that ends.
  ProgressPacer->Reset(visible ? 0 : Progress->value());
  Progress->setVisible(visible);
}

void TForm1::SetProgress(qint64 position, qint64 maximum) {
  if (maximum <= 0) {
    ProgressPacer->Show(0);
    return;
  }
  const qint64 clamped = std::clamp<qint64>(position, 0, maximum);
  ProgressPacer->Show(static_cast<int>(clamped * ProgressSteps / maximum));
}

void TForm1::SetTrayHint(const QString& hint) {
  if (Tray->toolTip() != hint) Tray->setToolTip(hint);
}

// ---- Events -------------------------------------------------------------------

void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  if (!isMinimized() || !isVisible() || !HasTray()) return;
  // Hidden once the minimize has finished: hiding a window inside its own
  // state change confuses some window managers.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (isMinimized() && isVisible()) OnController(&TMainController::HideToTray);
      },
      Qt::QueuedConnection);
}

void TForm1::FinishDiscBurnBeforeExit() {
  IBackupRunner* runner = Controller != nullptr ? Controller->BackupRunner() : nullptr;
  if (runner == nullptr || !runner->DiscBurnRunning()) return;
  // A burn cut off half-way ruins a write-once disc.
  // A termination signal cannot ask: it stops the writer, whose disc is then
  // closed with what was written.
  // Waiting is what keeps the disc whole: Enter waits.
  const bool wait =
      AskBeforeCuttingBurn &&
      AskYesNo(this,
               QStringLiteral("Идёт запись диска. Если прервать её, однократно записываемый "
                              "диск может быть испорчен.\nДождаться окончания записи?"),
               QStringLiteral("Arkwell"), /*yesByDefault=*/true);
  runner->FinishDiscBurn(!wait, AskBeforeCuttingBurn ? -1 : BurnClosingLimitMs);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!ShutdownDone) {
    ShutdownDone = true;
    // The program is closing from here on: while it waits for a burn to end,
    // the tick must not start the next due task, and the burn's end must not
    // start a waiting one.
    if (Controller != nullptr) Controller->ShuttingDown = true;
    FinishDiscBurnBeforeExit();
    // A settings dialog still open saves its values on closing; that has
    // to happen before the shutdown writes the settings for the last time.
    if (Dialogs() != nullptr) Dialogs()->CloseOpenDialogs();
    OnController(&TMainController::Shutdown);
  }
  event->accept();
  if (Tray != nullptr) Tray->hide();
  // The tray keeps the program alive without windows, so closing the main
  // window has to end it explicitly.
  QApplication::quit();
}
