// The window's commands: the main menu, the toolbar and the tray icon, and
// which operation each one calls.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <optional>

#include "core/main_controller.h"
#include "ui/app_icons.h"
#include "ui/balloons.h"
#include "ui/main_window.h"

namespace {

// Each toolbar button is fixed at this size, inside the 41-pixel toolbar set in
// main_window_layout.cpp.
constexpr int ToolButtonSize = 35;
// How often BuildTray asks again for a notification area when there was none at start.
constexpr int TrayWatchInterval = 2000;  // ms

// The owner takes the action; the tooltip repeats the text unless the caller sets another, and the
// icon is optional so checkable actions can go without one.
QAction* MakeAction(QObject* owner, const char* objectName, const QString& text,
                    std::optional<TAppIcon> icon = std::nullopt) {
  auto* action = new QAction(text, owner);
  action->setObjectName(QLatin1String(objectName));
  action->setToolTip(text);
  if (icon) action->setIcon(AppIcon(*icon));
  return action;
}

}  // namespace

// Creates every action that the menus, the toolbar and the tray menu share, so it has to run
// before BuildMenus, BuildToolbar, BuildTray and ConnectCommands; ApplyPanels also writes to two
// of them.
void TForm1::BuildActions() {
  Actions.NewTask = MakeAction(this, "actionNewTask", QStringLiteral("Новое задание"),
                               TAppIcon::NewTask);
  Actions.NewTask->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  Actions.EditTask = MakeAction(this, "actionEditTask", QStringLiteral("Редактировать"),
                                TAppIcon::EditTask);
  // Enter on the main keys and on the keypad.
  Actions.EditTask->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  Actions.RunNow = MakeAction(this, "actionRunNow", QStringLiteral("Выполнить сейчас!"),
                              TAppIcon::RunNow);
  Actions.RunNow->setShortcut(QKeySequence(Qt::Key_F5));
  Actions.Restore = MakeAction(this, "actionRestore", QStringLiteral("Восстановить..."), TAppIcon::Restore);
  // The toolbar shows the tooltip, which here says more than the menu text.
  Actions.Restore->setToolTip(QStringLiteral("Восстановить файлы"));
  Actions.DeleteTask = MakeAction(this, "actionDeleteTask", QStringLiteral("Удалить"),
                                  TAppIcon::DeleteTask);
  Actions.DeleteTask->setShortcut(QKeySequence(Qt::Key_Delete));
  Actions.Exit = MakeAction(this, "actionExit", QStringLiteral("Выход"), TAppIcon::Exit);
  Actions.Exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  // Check marks only: an icon would take the place of the mark.
  Actions.ShowToolbar = MakeAction(this, "actionShowToolbar",
                                   QStringLiteral("Панель инструментов"));
  // Triggering flips the mark before the controller's toggle runs; ApplyPanels sets both marks
  // again from the values it is given.
  Actions.ShowToolbar->setCheckable(true);
  Actions.ShowToolbar->setChecked(true);
  Actions.ShowLog = MakeAction(this, "actionShowLog", QStringLiteral("Журнал событий"));
  Actions.ShowLog->setCheckable(true);
  Actions.ShowLog->setChecked(true);

  Actions.SettingsGeneral = MakeAction(this, "actionSettingsGeneral", QStringLiteral("Общие"),
                                       TAppIcon::General);
  Actions.SettingsFtp = MakeAction(this, "actionSettingsFtp", QStringLiteral("FTP"),
                                   TAppIcon::Ftp);
  Actions.SettingsNotifications = MakeAction(this, "actionSettingsNotifications",
                                             QStringLiteral("Уведомления"),
                                             TAppIcon::Notifications);
  Actions.SettingsUpdates = MakeAction(this, "actionSettingsUpdates",
                                       QStringLiteral("Обновления"), TAppIcon::Updates);
  // A second action for the general page, so the toolbar button can carry its own icon and text.
  Actions.Settings = MakeAction(this, "actionSettings", QStringLiteral("Настройки"),
                                TAppIcon::Settings);

  Actions.Help = MakeAction(this, "actionHelp", QStringLiteral("Справка"), TAppIcon::Help);
  Actions.Help->setShortcut(QKeySequence(Qt::Key_F1));
  // F1 works wherever the focus is in the window, menu bar shown or not.
  Actions.Help->setShortcutContext(Qt::WindowShortcut);
  addAction(Actions.Help);
  Actions.WebSite = MakeAction(this, "actionWebSite", QStringLiteral("Сайт"), TAppIcon::WebSite);
  Actions.WriteMail = MakeAction(this, "actionWriteMail", QStringLiteral("Написать письмо"),
                                 TAppIcon::Mail);
  Actions.About = MakeAction(this, "actionAbout", QStringLiteral("О программе"), TAppIcon::About);

  Actions.TrayShowHide = MakeAction(this, "actionTrayShowHide",
                                    QStringLiteral("Показать\\Скрыть"), TAppIcon::ShowHide);
  Actions.TrayRestore = MakeAction(this, "actionTrayRestore", QStringLiteral("Восстановить..."),
                                   TAppIcon::Restore);
  Actions.TraySettings = MakeAction(this, "actionTraySettings", QStringLiteral("Настройки"),
                                    TAppIcon::Settings);
  Actions.TrayAbout = MakeAction(this, "actionTrayAbout", QStringLiteral("О программе"),
                                 TAppIcon::About);
  Actions.TrayExit = MakeAction(this, "actionTrayExit", QStringLiteral("Выход"), TAppIcon::Exit);
}

// menuBar() creates the bar on its first call; the window owns it.
void TForm1::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("menuBar"));

  // Alt and the underlined letter open each menu.
  QMenu* file = bar->addMenu(QStringLiteral("&Файл"));
  file->setObjectName(QStringLiteral("menuFile"));
  file->addAction(Actions.NewTask);
  file->addAction(Actions.EditTask);
  file->addAction(Actions.RunNow);
  file->addAction(Actions.Restore);
  file->addAction(Actions.DeleteTask);
  file->addSeparator();
  file->addAction(Actions.Exit);

  QMenu* view = bar->addMenu(QStringLiteral("&Вид"));
  view->setObjectName(QStringLiteral("menuView"));
  view->addAction(Actions.ShowToolbar);
  view->addAction(Actions.ShowLog);

  QMenu* settings = bar->addMenu(QStringLiteral("&Настройки"));
  settings->setObjectName(QStringLiteral("menuSettings"));
  settings->addAction(Actions.SettingsGeneral);
  settings->addAction(Actions.SettingsFtp);
  settings->addAction(Actions.SettingsNotifications);
  settings->addAction(Actions.SettingsUpdates);

  QMenu* help = bar->addMenu(QStringLiteral("&Справка"));
  help->setObjectName(QStringLiteral("menuHelp"));
  help->addAction(Actions.Help);
  help->addAction(Actions.WebSite);
  help->addAction(Actions.WriteMail);
  help->addSeparator();
  help->addAction(Actions.About);
}

void TForm1::BuildToolbar() {
  // Three groups, each a run of buttons; BuildLayout must already have made ToolBar.
  const QList<QAction*> groups[] = {
      {Actions.NewTask, Actions.EditTask, Actions.RunNow, Actions.Restore, Actions.DeleteTask},
      {Actions.Settings},
      {Actions.Help, Actions.About},
  };
  bool first = true;
  for (const QList<QAction*>& group : groups) {
    // Separators go only between groups: three groups give two.
    if (!first) ToolBar->addSeparator();
    first = false;
    for (QAction* action : group) {
      ToolBar->addAction(action);
      // widgetForAction gives the button the toolbar made for the action; the cast skips anything
      // that is not a tool button.
      if (auto* button = qobject_cast<QToolButton*>(ToolBar->widgetForAction(action))) {
        button->setFixedSize(ToolButtonSize, ToolButtonSize);
        button->setAutoRaise(true);
        // Names such as actionRunNowButton let each button be found by name.
        button->setObjectName(action->objectName() + QStringLiteral("Button"));
      }
    }
  }
}

void TForm1::BuildTray() {
  // No parent, since a tray menu has no window of its own; the window's destructor deletes it.
  TrayMenu = new QMenu;
  TrayMenu->setObjectName(QStringLiteral("trayMenu"));
  TrayMenu->addAction(Actions.TrayShowHide);
  TrayMenu->addAction(Actions.TrayRestore);
  TrayMenu->addAction(Actions.TraySettings);
  TrayMenu->addAction(Actions.TrayAbout);
  TrayMenu->addSeparator();
  TrayMenu->addAction(Actions.TrayExit);

  Tray = new QSystemTrayIcon(AppIcon(TAppIcon::Program), this);
  Tray->setObjectName(QStringLiteral("trayIcon"));
  Tray->setToolTip(QStringLiteral("Arkwell"));
  Tray->setContextMenu(TrayMenu);
  // The balloons are shown through the tray icon, so the icon has to exist first.
  Balloons = new TBalloons(Tray, this);
  // Services.TrayAvailable is the injected check, which the constructor defaults to
  // QSystemTrayIcon::isSystemTrayAvailable.
  if (Services.TrayAvailable()) {
    Tray->show();
  } else {
    // Started with the session, the program may come up before the panel
    // that holds the notification area: the icon appears once it is there.
    auto* trayWatch = new QTimer(this);
    trayWatch->setObjectName(QStringLiteral("trayWatch"));
    trayWatch->setInterval(TrayWatchInterval);
    // Polls every two seconds; on the first success it shows the icon, stops, and deletes itself
    // with deleteLater, since it is still inside its own timeout.
    connect(trayWatch, &QTimer::timeout, this, [this, trayWatch] {
      if (!Services.TrayAvailable()) return;
      Tray->show();
      trayWatch->stop();
      trayWatch->deleteLater();
    });
    trayWatch->start();
  }

  // Trigger is the single left click; other reasons, such as a double click, are ignored here.
  connect(Tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    // The left click; the right click opens the menu by itself.
    if (why == QSystemTrayIcon::Trigger) OnController(&TMainController::ToggleWindow);
  });
}

void TForm1::ConnectCommands() {
  // Each command runs through OnController, so a trigger before AttachController, or after the
  // destructor cleared the pointer, does nothing.
  const auto onController = [this](QAction* action, void (TMainController::*operation)()) {
    connect(action, &QAction::triggered, this, [this, operation] { OnController(operation); });
  };
  // Dialogs() is asked at each trigger, not at connect time: the dialog commands exist only once
  // AttachController has a controller. The command is copied into the connection.
  const auto onDialogs = [this](QAction* action, auto command) {
    connect(action, &QAction::triggered, this, [this, command] {
      if (Dialogs() != nullptr) command(*Dialogs());
    });
  };
  // Page numbers follow the order of the settings menu: 0 general, 1 FTP, 2 notifications, 3
  // updates. The toolbar button and the tray item both open page 0.
  const auto settingsPage = [](int tab) {
    return [tab](IDialogCommands& dialogs) { dialogs.OpenSettingsDialog(tab); };
  };
  const auto about = [](IDialogCommands& dialogs) { dialogs.ShowAbout(); };

  onController(Actions.NewTask, &TMainController::NewTask);
  onController(Actions.EditTask, &TMainController::EditSelectedTask);
  onController(Actions.RunNow, &TMainController::RunSelectedNow);
  onController(Actions.DeleteTask, &TMainController::DeleteSelectedTask);
  // The panel switches go to the controller, not straight to ToolBar or LogPanel.
  onController(Actions.ShowToolbar, &TMainController::ToggleToolbar);
  onController(Actions.ShowLog, &TMainController::ToggleLogPanel);
  onController(Actions.TrayShowHide, &TMainController::ToggleWindow);

  onDialogs(Actions.SettingsGeneral, settingsPage(0));
  onDialogs(Actions.SettingsFtp, settingsPage(1));
  onDialogs(Actions.SettingsNotifications, settingsPage(2));
  onDialogs(Actions.SettingsUpdates, settingsPage(3));
  onDialogs(Actions.Settings, settingsPage(0));
  onDialogs(Actions.TraySettings, settingsPage(0));
  onDialogs(Actions.Help, [](IDialogCommands& dialogs) { dialogs.ShowHelp(); });
  onDialogs(Actions.WebSite, [](IDialogCommands& dialogs) { dialogs.OpenWebSite(); });
  onDialogs(Actions.WriteMail, [](IDialogCommands& dialogs) { dialogs.WriteSupportMail(); });
  onDialogs(Actions.About, about);
  onDialogs(Actions.TrayAbout, about);

  // Restore needs the selected task's name, so it goes through the window rather than straight to
  // the dialogs.
  connect(Actions.Restore, &QAction::triggered, this, &TForm1::OpenRestoreWindow);
  connect(Actions.TrayRestore, &QAction::triggered, this, &TForm1::OpenRestoreWindow);

  // "Выход" closes the window, which runs the shutdown.
  connect(Actions.Exit, &QAction::triggered, this, &QWidget::close);
  // The tray's exit also closes the window, so closeEvent runs the shutdown once, guarded by
  // ShutdownDone.
  connect(Actions.TrayExit, &QAction::triggered, this, &QWidget::close);
}

// Hands the dialogs the controller's selected task, or an empty name when there is no controller
// or SelectedRow lies outside TaskRows, e.g. -1.
void TForm1::OpenRestoreWindow() {
  if (Dialogs() == nullptr) return;
  QString task;
  if (Controller != nullptr && Controller->SelectedRow >= 0 && Controller->SelectedRow < Controller->TaskRows.size())
    task = Controller->TaskRows[Controller->SelectedRow].Name();
  Dialogs()->OpenRestoreWindow(task);
}
