// Drives the main window as a user would: menus, toolbar, tray, list clicks,
// keys and message boxes, over a real controller and real files in a
// temporary data folder.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <memory>

#include "core/main_controller.h"
#include "platform/instance_activation.h"
#include "platform/single_instance.h"
#include "store/app_settings.h"
#include "store/profile_ini_file.h"
#include "store/task_store.h"
#include "ui/app_icons.h"
#include "ui/header_band.h"
#include "ui/main_window.h"
#include "ui/progress_pacer.h"
#include "fixed_clock.h"

namespace {

// Records which dialog a command asked for.
class TRecordingDialogs final : public IDialogCommands {
 public:
  // Shares one call list with the fixture, so after a command runs the test reads which dialog it
  // asked for as one short token, such as "editor:new" or "settings:2".
  explicit TRecordingDialogs(std::shared_ptr<QStringList> calls) : Calls(std::move(calls)) {}
  void OpenTaskEditor(bool editMode, const QString& taskName) override {
    // Edit mode appends the task name after "editor:edit:", so a case can check that the command
    // used the selected task; new mode records just "editor:new".
    Calls->append(editMode ? QStringLiteral("editor:edit:") + taskName : QStringLiteral("editor:new"));
  }
  // The tab index is recorded as a number, so each settings menu item can be matched to its tab:
  // "settings:0" through "settings:3".
  void OpenSettingsDialog(int tab) override { Calls->append(QStringLiteral("settings:%1").arg(tab)); }
  void ShowAbout() override { Calls->append(QStringLiteral("about")); }
  void OpenRestoreWindow(const QString& taskName) override { Calls->append(QStringLiteral("restore:") + taskName); }
  void ShowHelp() override { Calls->append(QStringLiteral("help")); }
  void OpenWebSite() override { Calls->append(QStringLiteral("web-site")); }
  void WriteSupportMail() override { Calls->append(QStringLiteral("support-mail")); }
  // Recorded so the Ctrl+Q check can confirm that quitting went through closing the open dialogs.
  void CloseOpenDialogs() override { Calls->append(QStringLiteral("close-dialogs")); }

 private:
  std::shared_ptr<QStringList> Calls;
};

// Receives the controller's run requests and records one "run-now" per user-started request,
// whichever of the two entry points is called.
class TRecordingRunner final : public IBackupRunner {
 public:
  explicit TRecordingRunner(std::shared_ptr<QStringList> calls) : Calls(std::move(calls)) {}
  void RunFolderBackup(const TRunRequest& run) override { Record(run); }
  void BuildForDelivery(const TRunRequest& run) override { Record(run); }

 private:
  void Record(const TRunRequest& run) {
    // Requests of any other origin leave the list unchanged, so the cases compare only what a user
    // command started.
    if (run.Origin == TRunOrigin::User) Calls->append(QStringLiteral("run-now"));
  }

  std::shared_ptr<QStringList> Calls;
};

// The dialog factory ignores the controller and parent and returns a recorder over the shared
// list. The tray check dereferences the shared flag on every call, so a test can switch the
// notification area on later.
TWindowServices RecordingServices(std::shared_ptr<QStringList> calls,
                                  std::shared_ptr<bool> trayAvailable) {
  TWindowServices services;
  services.MakeDialogs = [calls](TMainController&, QWidget*) {
    return std::make_unique<TRecordingDialogs>(calls);
  };
  services.TrayAvailable = [trayAvailable] { return *trayAvailable; };
  return services;
}

// One program wired as the composition root wires it: the window first, then
// the controller that shows itself in it.
struct TProgram {
  // Members are built in declaration order: the flag, the runner, then the window, which copies
  // the flag's pointer into its services, then the controller, which takes the window by
  // reference.
  TProgram(const TAppPaths& paths, const IClock& clock, std::shared_ptr<QStringList> calls,
           bool trayAvailable)
      : TrayAvailable(std::make_shared<bool>(trayAvailable)),
        Runner(calls),
        Window(RecordingServices(calls, TrayAvailable)),
        Controller(Window, clock, paths) {
    // The controller is built around the window, but the window learns of the controller only
    // here, after the runner is set.
    Controller.SetRunner(&Runner);
    Window.AttachController(&Controller);
  }

  // Looks up a child by object name and type; a missing or differently typed child gives null,
  // which callers check with ASSERT_NE.
  template <typename T>
  T* Find(const char* name) {
    return Window.findChild<T*>(QLatin1String(name));
  }
  QTreeView* TaskList() { return Find<QTreeView>("taskList"); }
  QTreeView* FileList() { return Find<QTreeView>("fileList"); }
  QPlainTextEdit* LogView() { return Find<QPlainTextEdit>("logView"); }
  QWidget* LogPanel() { return Find<QWidget>("logPanel"); }
  QToolBar* ToolBar() { return Find<QToolBar>("toolBar"); }
  QSystemTrayIcon* Tray() { return Find<QSystemTrayIcon>("trayIcon"); }

  // A menu of the menu bar by its title as shown (without its mnemonic mark).
  QMenu* Menu(const QString& title) {
    // text() returns a copy, so removing '&' leaves the action alone; "&Вид" then matches the
    // title "Вид".
    for (QAction* action : Window.menuBar()->actions()) {
      if (action->menu() != nullptr && action->text().remove(QLatin1Char('&')) == title)
        return action->menu();
    }
    return nullptr;
  }
  // Null when the window has no child named "trayIcon", so FindAction and MenuLayout on it return
  // nothing.
  QMenu* TrayMenu() { return Tray() != nullptr ? Tray()->contextMenu() : nullptr; }

  // Every texts in one column of a list model.
  static QStringList Column(const QAbstractItemModel* model, int column) {
    // Reads the display text of each row in the given column; an empty model gives an empty list.
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row) {
      texts.append(model->index(row, column).data().toString());
    }
    return texts;
  }

  void ClickRow(QTreeView* view, int row) {
    // visualRect is in viewport coordinates and is invalid for a row that is not laid out. An
    // ASSERT inside this void helper records the failure and returns from the helper only, not
    // from the test.
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    ASSERT_TRUE(cell.isValid()) << "row " << row << " is not laid out";
    // Clicks the centre of the row's first cell in the viewport, where the view receives mouse
    // input, so selection follows a real click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  }

  std::shared_ptr<bool> TrayAvailable;  // the desktop's notification area
  TRecordingRunner Runner;
  TForm1 Window;
  TMainController Controller;
};

// Matches the whole text exactly, '&' included, and returns the first match; a null menu or no
// match gives null.
QAction* FindAction(QMenu* menu, const QString& text) {
  if (menu == nullptr) return nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

// The menu as a user reads it: "-" for a separator, "[x] "/"[ ] " before
// items with a check mark, "(F1)" after an item with a key.
QStringList MenuLayout(QMenu* menu) {
  // Example: a checked, checkable "Журнал событий" reads "[x] Журнал событий", and a help item
  // with F1 reads "Справка (F1)".
  QStringList items;
  if (menu == nullptr) return items;
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      items.append(QStringLiteral("-"));
      continue;
    }
    QString item = action->text();
    if (action->isCheckable()) item.prepend(action->isChecked() ? "[x] " : "[ ] ");
    // QKeySequence::toString uses the portable form, so the expected lists spell keys as "Ctrl+N",
    // "Return" or "Del".
    if (!action->shortcut().isEmpty()) item += " (" + action->shortcut().toString() + ")";
    items.append(item);
  }
  return items;
}

// Answers the next modal message box by pressing the button with `buttonText`,
// keeping its title and text for the test to check.
struct TBoxAnswer {
  // Filled in by the poller once the box appears. Read it only after the call that showed the box
  // has returned.
  QString Title;
  QString Text;
  QStringList Buttons;
  QString DefaultButton;  // what Enter presses
};

// The box's exec() blocks the caller, so the answer has to come from a timer firing in the box's
// nested event loop. Polling every 10 ms finds the box whenever it opens.
std::shared_ptr<TBoxAnswer> AnswerNextBox(const QString& buttonText) {
  auto seen = std::make_shared<TBoxAnswer>();
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, seen, buttonText] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    // The timer stops and deletes itself at the first message box it finds, so each call answers
    // exactly one box.
    poll->stop();
    poll->deleteLater();
    seen->Title = box->windowTitle();
    seen->Text = box->text();
    if (box->defaultButton() != nullptr) seen->DefaultButton = box->defaultButton()->text();
    // Every button text is stored in the box's order, and the loop continues after the click, so
    // Buttons lists them all. If no text matches, nothing is clicked.
    for (QAbstractButton* button : box->buttons()) {
      seen->Buttons.append(button->text());
      if (button->text() == buttonText) button->click();
    }
  });
  poll->start();
  return seen;
}

// True if any pixel has alpha above zero; an empty or fully transparent image gives false.
bool HasVisiblePixels(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 0) return true;
    }
  }
  return false;
}

class MainWindowTest : public ::testing::Test {
 protected:
  // The program's home, XDG config and autostart variables point into the temporary folder, so
  // everything the program writes stays there and is removed with it.
  void SetUp() override {
    ASSERT_TRUE(Home.isValid());
    qputenv("ARKWELL_HOME", Home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (Home.path() + "/config").toUtf8());
    qputenv("ARKWELL_AUTOSTART_DIR", (Home.path() + "/autostart").toUtf8());
    // Ends with '/' because file names are appended to it directly, as in the lock path DataFolder
    // + ".arkwell.lock".
    Paths.DataFolder = Home.path() + "/";
  }

  // Writes one task straight into the task file before launch, so the controller loads it at
  // start.
  void AddTask(const QString& name, int type, const QString& time, const QStringList& files) {
    TBackupTask task;
    task.Name = name;
    task.Type = type;
    task.Date = QStringLiteral("14.12.2026");
    // The same time goes into every schedule field, so whichever type the task has, it reads that
    // time.
    task.Time = task.EveryDay = task.TimeWeek = task.TimeMonth = time;
    task.EveryWeek = 1;
    task.EveryMonth = 1;
    task.OutPutDir = QStringLiteral("/media/backup/");
    task.Files = files;
    for (const QString& file : files) {
      // One mask per entry keeps Masks parallel to Files: "-" for an entry IsFileEntry reports as
      // a file, "*.*" for a folder.
      task.Masks.append(IsFileEntry(file) ? QStringLiteral("-") : QStringLiteral("*.*"));
    }
    TTaskStore(Paths.BaseDat()).AddTask(task);
  }

  // Adds three tasks of types 1, 2 and 0 with 2, 3 and 1 entries. The list shows them in this
  // order, and after start the first is selected.
  void AddThreeTasks() {
    AddTask(QStringLiteral("Документы"), 1, QStringLiteral("18:30:00"),
            {QStringLiteral("/home/anna/Документы"), QStringLiteral("/home/anna/отчёт.odt")});
    AddTask(QStringLiteral("Фото"), 2, QStringLiteral("21:00:00"),
            {QStringLiteral("/home/anna/Фото/2026"), QStringLiteral("/home/anna/Фото/2025"),
             QStringLiteral("/home/anna/Фото/альбом.pdf")});
    AddTask(QStringLiteral("Почта"), 0, QStringLiteral("07:45:00"),
            {QStringLiteral("/home/anna/.thunderbird")});
  }

  // Called before Launch so the controller reads these settings when it starts.
  void SaveSettings(const TAppSettings& settings) {
    ASSERT_TRUE(TSettingsStore(Paths.SettingsIni()).SaveSettings(settings));
  }

  // Reloads from disk to see what the window has just written. A missing key returns "<missing>",
  // which fails a comparison with "0" or "1".
  QString StoredSetting(const char* section, const char* key) {
    TProfileIniFile ini(Paths.SettingsIni());
    ini.Reload();
    return ini.ReadString(QLatin1String(section), QLatin1String(key), QStringLiteral("<missing>"));
  }

  // Starts a program over the data folder as the composition root does.
  std::unique_ptr<TProgram> Launch(bool trayAvailable = true) {
    auto program = std::make_unique<TProgram>(Paths, Clock, Calls, trayAvailable);
    program->Controller.Start();
    program->Window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&program->Window));
    return program;
  }

  QTemporaryDir Home;
  TAppPaths Paths;
  // The fixed time appears as the timestamp in the log's start line and in every line added
  // through Log.Add.
  TFixedClock Clock{QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3))};
  std::shared_ptr<QStringList> Calls = std::make_shared<QStringList>();
};

TEST_F(MainWindowTest, SelectingARowFillsTheFileListAtOnceAndAnotherRowReplacesIt) {
  AddThreeTasks();
  auto program = Launch();
  QTreeView* tasks = program->TaskList();
  QTreeView* files = program->FileList();
  ASSERT_NE(tasks, nullptr);
  ASSERT_NE(files, nullptr);

  // After the start the first task is selected and its entries are listed.
  EXPECT_EQ(TProgram::Column(tasks->model(), 0),
            QStringList({"Документы", "Фото", "Почта"}));
  // Row 0 is current right after Launch, with no click.
  EXPECT_EQ(tasks->currentIndex().row(), 0);
  EXPECT_EQ(TProgram::Column(files->model(), 0),
            QStringList({"/home/anna/Документы", "/home/anna/отчёт.odt"}));

  // A click shows the clicked task's entries before anything else happens.
  program->ClickRow(tasks, 1);
  // The controller's selection is updated during the click itself; no event loop spin is needed.
  EXPECT_EQ(program->Controller.SelectedRow, 1);
  EXPECT_EQ(program->Controller.CurrentTaskName, QStringLiteral("Фото"));
  EXPECT_EQ(TProgram::Column(files->model(), 0),
            QStringList({"/home/anna/Фото/2026", "/home/anna/Фото/2025",
                         "/home/anna/Фото/альбом.pdf"}));
  // Column 1 is the entry status; entries not yet handled in a run show the same starting text.
  EXPECT_EQ(TProgram::Column(files->model(), 1),
            QStringList({"Не обработано", "Не обработано", "Не обработано"}));

  // Folder entries carry the folder picture, file entries the file picture.
  const QIcon folder = AppIcon(TAppIcon::Folder);
  const QIcon file = AppIcon(TAppIcon::File);
  const auto iconOf = [&](int row) {
    return files->model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
  };
  // QIcon has no equality, so the icons are compared as rendered 16-pixel images; the third check
  // makes sure the two pictures differ.
  EXPECT_EQ(iconOf(0).pixmap(16).toImage(), folder.pixmap(16).toImage());
  EXPECT_EQ(iconOf(2).pixmap(16).toImage(), file.pixmap(16).toImage());
  EXPECT_NE(iconOf(0).pixmap(16).toImage(), iconOf(2).pixmap(16).toImage());

  // Another click replaces the entries; so does moving with the keyboard.
  program->ClickRow(tasks, 2);
  EXPECT_EQ(TProgram::Column(files->model(), 0), QStringList({"/home/anna/.thunderbird"}));
  tasks->setFocus();
  // Up from row 2 moves to row 1, whose task has three entries, so the file list is refilled from
  // the keyboard too.
  QTest::keyClick(tasks, Qt::Key_Up);
  EXPECT_EQ(program->Controller.SelectedRow, 1);
  EXPECT_EQ(files->model()->rowCount(), 3);
  // The selection stays single.
  EXPECT_EQ(tasks->selectionModel()->selectedRows().size(), 1);
}

TEST_F(MainWindowTest, StatusChangesDuringARunKeepTheSelectedRows) {
  AddThreeTasks();
  auto program = Launch();
  program->ClickRow(program->TaskList(), 1);

  // A run marks its task and entries and selects the entry being processed.
  program->Controller.TaskRows[1].SetStatus(QStringLiteral("Выполняется..."));
  program->Window.RefreshTaskList();
  program->Controller.FileRows[1].Status = QStringLiteral("Обрабатывается...");
  program->Window.RefreshFileList();
  program->Window.SelectFileRow(1);

  // Refreshing both lists must keep the current rows, here row 1 in each.
  EXPECT_EQ(program->TaskList()->currentIndex().row(), 1);
  EXPECT_EQ(program->TaskList()->model()->index(1, 3).data().toString(),
            QStringLiteral("Выполняется..."));
  EXPECT_EQ(program->FileList()->currentIndex().row(), 1);
  program->Controller.FileRows[1].Status = QStringLiteral("Обработано");
  program->Window.RefreshFileList();
  EXPECT_EQ(program->FileList()->currentIndex().row(), 1);
  EXPECT_EQ(program->FileList()->model()->index(1, 1).data().toString(),
            QStringLiteral("Обработано"));
}

TEST_F(MainWindowTest, ViewMenuTogglesHideAtOnceSaveAndStayAfterARestart) {
  struct TCase {
    const char* Item;
    const char* Key;
    const char* Panel;
  };
  // Each case pairs a View menu item with its key in the "Okno" section of settings.ini and the
  // panel's object name.
  const TCase cases[] = {
      {"Журнал событий", "Status", "logPanel"},
      {"Панель инструментов", "Instruments", "toolBar"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Item);
    {
      // The inner scope destroys the first program before the second starts over the same settings
      // file.
      auto program = Launch();
      QWidget* panel = program->Find<QWidget>(c.Panel);
      ASSERT_NE(panel, nullptr);
      EXPECT_TRUE(panel->isVisible());
      QAction* item = FindAction(program->Menu(QStringLiteral("Вид")), QString::fromUtf8(c.Item));
      ASSERT_NE(item, nullptr);
      EXPECT_TRUE(item->isChecked());

      item->trigger();
      EXPECT_FALSE(panel->isVisible());
      EXPECT_FALSE(item->isChecked());
      // The change is written to settings.ini as soon as the item is triggered, not only when the
      // program ends.
      EXPECT_EQ(StoredSetting("Okno", c.Key), QStringLiteral("0"));
    }
    {
      // A new window over the same settings.ini starts without the panel.
      auto program = Launch();
      QWidget* panel = program->Find<QWidget>(c.Panel);
      EXPECT_FALSE(panel->isVisible());
      QAction* item = FindAction(program->Menu(QStringLiteral("Вид")), QString::fromUtf8(c.Item));
      EXPECT_FALSE(item->isChecked());

      item->trigger();
      EXPECT_TRUE(panel->isVisible());
      EXPECT_TRUE(item->isChecked());
      // Turning the panel back on writes "1", so the next case starts from a file holding one
      // panel off.
      EXPECT_EQ(StoredSetting("Okno", c.Key), QStringLiteral("1"));
    }
  }
}

TEST_F(MainWindowTest, MinimizeHidesToTheTrayAndTheTrayTogglesTheWindow) {
  auto program = Launch();
  TForm1& window = program->Window;
  QSystemTrayIcon* tray = program->Tray();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->toolTip(), QStringLiteral("Arkwell"));

  // Hiding after a minimize happens during later event processing, so QTRY_VERIFY waits for it.
  window.showMinimized();
  QTRY_VERIFY(window.isHidden());
  EXPECT_TRUE(program->Controller.WindowHidden);

  // A left click on the tray icon brings the window back, not minimized.
  emit tray->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
  EXPECT_FALSE(program->Controller.WindowHidden);

  // The next click hides it again; a right click (the menu) does not toggle.
  emit tray->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(window.isHidden());
  // The Context reason opens the tray menu and must not toggle the window.
  emit tray->activated(QSystemTrayIcon::Context);
  EXPECT_TRUE(window.isHidden());

  // "Показать\Скрыть" in the tray menu does the same as the click.
  QAction* showHide = FindAction(program->TrayMenu(), QStringLiteral("Показать\\Скрыть"));
  ASSERT_NE(showHide, nullptr);
  showHide->trigger();
  EXPECT_TRUE(window.isVisible());
  showHide->trigger();
  EXPECT_TRUE(window.isHidden());
}

TEST_F(MainWindowTest, HideAtStartLeavesOnlyTheTrayIcon) {
  TAppSettings settings;
  settings.Hide = true;
  SaveSettings(settings);
  auto program = Launch();
  // Called after Launch, which shows the window, so hiding at start can be checked from a visible
  // window.
  program->Controller.HideAtStart();
  EXPECT_TRUE(program->Window.isHidden());
  emit program->Tray()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(program->Window.isVisible());
}

TEST_F(MainWindowTest, WithoutANotificationAreaTheWindowIsNeverHidden) {
  TAppSettings settings;
  settings.Hide = true;
  SaveSettings(settings);
  auto program = Launch(/*trayAvailable=*/false);
  TForm1& window = program->Window;

  // Hide-at-start and minimizing both leave the window on the taskbar.
  program->Controller.HideAtStart();
  // With no notification area, hiding at start minimizes instead, so the window can still be
  // reached from the taskbar.
  EXPECT_FALSE(window.isHidden());
  EXPECT_TRUE(window.isMinimized());

  window.showNormal();
  window.showMinimized();
  // Gives the window time to react to the minimize before checking that it stayed on the taskbar.
  QTest::qWait(20);
  EXPECT_FALSE(window.isHidden());
  EXPECT_TRUE(window.isMinimized());
  EXPECT_FALSE(program->Tray()->isVisible());

  // A panel that comes up later gets the icon, and from then on minimizing
  // hides to it.
  window.showNormal();
  *program->TrayAvailable = true;
  // The icon does not appear the moment the flag changes; it appears once the window checks the
  // service again, hence the wait of up to five seconds.
  QTRY_VERIFY_WITH_TIMEOUT(program->Tray()->isVisible(), 5000);
  window.showMinimized();
  QTRY_VERIFY(window.isHidden());
  emit program->Tray()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(window.isVisible());
}

// The real program started a second time on the same data folder: the
// running window comes out of the tray (or the taskbar), and the second
// start ends with 0. A socket a killed instance left behind is no obstacle.
TEST_F(MainWindowTest, ASecondStartBringsTheRunningWindowForwardAndEnds) {
  // The second case combines no tray with a leftover file at the socket path, so the window must
  // be restored from minimized and Listen must succeed over the old file.
  struct Case {
    const char* Name;
    bool TrayAvailable;
    bool StaleSocketFile;
  };
  const Case cases[] = {{"hidden in the tray", true, false},
                        {"minimized to the taskbar, over a killed instance's socket", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto program = Launch(c.TrayAvailable);
    TForm1& window = program->Window;
    // Holds the instance lock as a running program would, so the second process finds it taken and
    // sends an activation request instead of starting.
    TSingleInstanceLock lock((Paths.DataFolder + QStringLiteral(".arkwell.lock")).toStdString());
    ASSERT_TRUE(lock.Acquired());
    const QString socketPath = ActivationSocketPath(Paths.DataFolder);
    if (c.StaleSocketFile) {
      // Opening for writing creates an ordinary empty file where the socket will be.
      QFile stale(socketPath);
      ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    TActivationServer activation;
    // Each activation request restores the window through the controller, which also clears
    // WindowHidden.
    activation.OnActivate = [&] { program->Controller.BringWindowForward(); };
    QString error;
    ASSERT_TRUE(activation.Listen(socketPath, &error)) << error.toStdString();

    program->Controller.HideToTray();
    // With a tray, HideToTray hides the window; without one, it minimizes it.
    QTRY_VERIFY(c.TrayAvailable ? window.isHidden() : window.isMinimized());

    QProcess second;
    second.start(QStringLiteral(ARKWELL_BINARY_DIR "/arkwell"), QStringList());
    ASSERT_TRUE(second.waitForStarted(5000));
    // The window answers on its event loop, which runs while we wait.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 15000);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    // gtest evaluates the streamed message only on failure, so on success standard error is still
    // unread when the next line checks it.
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(program->Controller.WindowHidden);
  }
}

TEST_F(MainWindowTest, MenusHoldEveryItemInOrder) {
  auto program = Launch();
  EXPECT_EQ(program->Window.windowTitle(), QStringLiteral("Arkwell"));

  QStringList titles;
  // Titles are read with their '&' marks, which make Alt plus the first letter open each menu.
  for (QAction* action : program->Window.menuBar()->actions()) titles.append(action->text());
  // Alt and the first letter open each menu.
  EXPECT_EQ(titles, QStringList({"&Файл", "&Вид", "&Настройки", "&Справка"}));

  // Only items with a shortcut get a "(key)" suffix; with fresh settings both View items are
  // checked.
  EXPECT_EQ(MenuLayout(program->Menu("Файл")),
            QStringList({"Новое задание (Ctrl+N)", "Редактировать (Return)", "Выполнить сейчас! (F5)",
                         "Восстановить...", "Удалить (Del)", "-", "Выход (Ctrl+Q)"}));
  EXPECT_EQ(MenuLayout(program->Menu("Вид")),
            QStringList({"[x] Панель инструментов", "[x] Журнал событий"}));
  EXPECT_EQ(MenuLayout(program->Menu("Настройки")),
            QStringList({"Общие", "FTP", "Уведомления", "Обновления"}));
  EXPECT_EQ(MenuLayout(program->Menu("Справка")),
            QStringList({"Справка (F1)", "Сайт", "Написать письмо", "-", "О программе"}));
  EXPECT_EQ(MenuLayout(program->TrayMenu()),
            QStringList({"Показать\\Скрыть", "Восстановить...", "Настройки", "О программе", "-", "Выход"}));

  // Every command item carries a picture; the check-mark items show the mark.
  for (const char* title : {"Файл", "Настройки", "Справка"}) {
    for (QAction* action : program->Menu(QString::fromUtf8(title))->actions()) {
      if (action->isSeparator()) continue;
      EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    }
  }
}

// The first task is selected after start, so edit and restore name it.
TEST_F(MainWindowTest, EveryMenuCommandCallsItsOperation) {
  AddThreeTasks();
  auto program = Launch();
  struct TCase {
    const char* Menu;
    const char* Item;
    const char* Call;
  };
  const TCase cases[] = {
      {"Файл", "Новое задание", "editor:new"},
      {"Файл", "Редактировать", "editor:edit:Документы"},
      {"Файл", "Выполнить сейчас!", "run-now"},
      {"Файл", "Восстановить...", "restore:Документы"},
      {"Настройки", "Общие", "settings:0"},
      {"Настройки", "FTP", "settings:1"},
      {"Настройки", "Уведомления", "settings:2"},
      {"Настройки", "Обновления", "settings:3"},
      {"Справка", "Справка", "help"},
      {"Справка", "Сайт", "web-site"},
      {"Справка", "Написать письмо", "support-mail"},
      {"Справка", "О программе", "about"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Menu) + " / " + c.Item);
    // Cleared before each trigger, so each case must produce exactly one recorded call.
    Calls->clear();
    QAction* item = FindAction(program->Menu(QString::fromUtf8(c.Menu)), QString::fromUtf8(c.Item));
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(*Calls, QStringList({QString::fromUtf8(c.Call)}));
  }

  const TCase trayCases[] = {
      {"", "Восстановить...", "restore:Документы"},
      {"", "Настройки", "settings:0"},
      {"", "О программе", "about"},
  };
  // The tray menu has its own actions; its settings item opens the first tab, like "Общие".
  for (const TCase& c : trayCases) {
    SCOPED_TRACE(std::string("tray / ") + c.Item);
    Calls->clear();
    QAction* item = FindAction(program->TrayMenu(), QString::fromUtf8(c.Item));
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(*Calls, QStringList({QString::fromUtf8(c.Call)}));
  }
}

TEST_F(MainWindowTest, ToolbarButtonsCarryTheirHintsAndCallTheirOperations) {
  AddThreeTasks();
  auto program = Launch();
  QList<QToolButton*> buttons;
  for (QAction* action : program->ToolBar()->actions()) {
    // widgetForAction gives null or a non-button for separators and other widgets, so only tool
    // buttons are collected, in toolbar order.
    if (auto* button = qobject_cast<QToolButton*>(program->ToolBar()->widgetForAction(action))) {
      buttons.append(button);
    }
  }
  struct TCase {
    const char* Hint;
    const char* Call;
  };
  const TCase cases[] = {
      {"Новое задание", "editor:new"},   {"Редактировать", "editor:edit:Документы"},
      {"Выполнить сейчас!", "run-now"},  {"Восстановить файлы", "restore:Документы"},
      {"Удалить", "question"},
      {"Настройки", "settings:0"},       {"Справка", "help"},
      {"О программе", "about"},
  };
  // The buttons are paired with the cases by index, so their counts must match.
  ASSERT_EQ(buttons.size(), int(std::size(cases)));
  for (int i = 0; i < buttons.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Hint);
    QToolButton* button = buttons[i];
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.Hint));
    EXPECT_EQ(button->size(), QSize(35, 35));
    EXPECT_TRUE(button->autoRaise());
    EXPECT_FALSE(button->icon().isNull());
    Calls->clear();
    std::shared_ptr<TBoxAnswer> box;
    // The delete button opens a confirmation; answering "Нет" means no recorded call and no task
    // removed.
    if (QByteArray(c.Call) == "question") box = AnswerNextBox(QStringLiteral("Нет"));
    QTest::mouseClick(button, Qt::LeftButton);
    if (box) {
      EXPECT_EQ(box->Title, QStringLiteral("Arkwell"));
      EXPECT_EQ(box->Text, QStringLiteral("Удалить задание \"Документы\"?"));
      EXPECT_TRUE(Calls->isEmpty());
    } else {
      EXPECT_EQ(*Calls, QStringList({QString::fromUtf8(c.Call)}));
    }
  }
  // Declining the question changed nothing.
  EXPECT_EQ(program->TaskList()->model()->rowCount(), 3);
}

TEST_F(MainWindowTest, F1OpensTheHelpWhereverTheFocusIs) {
  auto program = Launch();
  // Window-wide shortcuts fire only while the window is active, so the test waits for activation
  // before pressing keys.
  program->Window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&program->Window));
  for (QWidget* target : {static_cast<QWidget*>(program->TaskList()),
                          static_cast<QWidget*>(program->FileList()),
                          static_cast<QWidget*>(program->LogView())}) {
    Calls->clear();
    target->setFocus();
    // F1 must open help whichever of the three widgets has focus.
    QTest::keyClick(target, Qt::Key_F1);
    EXPECT_EQ(*Calls, QStringList({"help"})) << target->objectName().toStdString();
  }
}

// The keyboard reaches every task command from the task list; the names
// are those the menus show beside their items.
TEST_F(MainWindowTest, KeysGiveTheTaskCommands) {
  AddThreeTasks();
  auto program = Launch();
  program->Window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&program->Window));
  QTreeView* list = program->TaskList();
  list->setFocus();
  const struct {
    QKeyCombination Key;
    const char* Call;
  } cases[] = {{Qt::CTRL | Qt::Key_N, "editor:new"},
               {QKeyCombination(Qt::Key_Return), "editor:edit:Документы"},
               {QKeyCombination(Qt::Key_Enter), "editor:edit:Документы"},
               {QKeyCombination(Qt::Key_F5), "run-now"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Call);
    Calls->clear();
    // keyClick takes the key and its modifiers separately, so the combination is split.
    QTest::keyClick(list, c.Key.key(), c.Key.keyboardModifiers());
    EXPECT_EQ(*Calls, QStringList({QString::fromUtf8(c.Call)}));
  }

  // Delete asks first, and Enter in the question keeps the task.
  auto box = AnswerNextBox(QString());
  QTimer::singleShot(300, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) QTest::keyClick(modal, Qt::Key_Return);
  });
  // keyClick returns only after the box is closed, because the delete command waits in the box's
  // exec().
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(box->Text, QStringLiteral("Удалить задание \"Документы\"?"));
  EXPECT_EQ(program->TaskList()->model()->rowCount(), 3);

  // The box took activation from the window, so it is reactivated for the window-wide Ctrl+Q
  // shortcut.
  program->Window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&program->Window));
  Calls->clear();
  QTest::keyClick(list, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(program->Window.isVisible()) << "Ctrl+Q ends the program like \"Выход\"";
  EXPECT_EQ(*Calls, QStringList({"close-dialogs"}));
}

TEST_F(MainWindowTest, DeletingAfterYesRemovesTheTaskFromListAndFile) {
  AddThreeTasks();
  auto program = Launch();
  program->ClickRow(program->TaskList(), 1);
  auto box = AnswerNextBox(QStringLiteral("Да"));
  // trigger() returns after the poller has clicked "Да" and the command has finished.
  FindAction(program->Menu("Файл"), QStringLiteral("Удалить"))->trigger();

  EXPECT_EQ(box->Title, QStringLiteral("Arkwell"));
  EXPECT_EQ(box->Text, QStringLiteral("Удалить задание \"Фото\"?"));
  EXPECT_EQ(box->Buttons, QStringList({"Да", "Нет"}));
  EXPECT_EQ(box->DefaultButton, QStringLiteral("Нет")) << "Enter must not delete";
  EXPECT_EQ(TProgram::Column(program->TaskList()->model(), 0), QStringList({"Документы", "Почта"}));
  // The task file keeps no section for the deleted task.
  EXPECT_EQ(TTaskStore(Paths.BaseDat()).ReadSectionNames().filter(QStringLiteral("Фото")),
            QStringList());
  // The list was reloaded: the first task is selected with its entries.
  EXPECT_EQ(program->TaskList()->currentIndex().row(), 0);
  // Reloading selects row 0 again, whose task has two entries.
  EXPECT_EQ(program->FileList()->model()->rowCount(), 2);
}

TEST_F(MainWindowTest, BoxesCarryTheGivenTitleAndReturnTheAnswer) {
  auto program = Launch();
  TForm1& window = program->Window;

  auto warning = AnswerNextBox(QStringLiteral("OK"));
  window.ShowWarning(QStringLiteral("Не указан хост!"), QStringLiteral("Arkwell"));
  EXPECT_EQ(warning->Title, QStringLiteral("Arkwell"));
  EXPECT_EQ(warning->Text, QStringLiteral("Не указан хост!"));

  for (const auto& [button, answer] :
       {std::pair{QStringLiteral("Да"), true}, std::pair{QStringLiteral("Нет"), false}}) {
    // The record is not kept; the answer is checked through AskQuestion's return value.
    AnswerNextBox(button);
    EXPECT_EQ(window.AskQuestion(QStringLiteral("Продолжить?"), QStringLiteral("Arkwell")), answer);
  }

  // The box of a file that failed in a run-now: in Russian, "Пропустить"
  // first and the default; a full disk offers only "Повторить" and "Прервать".
  using TAnswer = IMainView::TFailureAnswer;
  const QVector<TAnswer> all = {TAnswer::Ignore, TAnswer::IgnoreAll, TAnswer::Retry, TAnswer::Abort};
  const QStringList allTexts = {QStringLiteral("Пропустить"), QStringLiteral("Пропустить все"),
                                QStringLiteral("Повторить"), QStringLiteral("Прервать")};
  // Each pass presses one button and expects AskFailure to return the matching answer; the buttons
  // appear in the order the answers were passed.
  for (int i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(allTexts[i].toStdString());
    auto box = AnswerNextBox(allTexts[i]);
    EXPECT_EQ(window.AskFailure(QStringLiteral("Не удалось добавить в архив файл \"/a\":\nфайл не найден."),
                                QStringLiteral("Arkwell"), all),
              all[i]);
    EXPECT_EQ(box->Title, QStringLiteral("Arkwell"));
    EXPECT_EQ(box->Buttons, allTexts);
    EXPECT_EQ(box->DefaultButton, QStringLiteral("Пропустить"));
  }
  auto full = AnswerNextBox(QStringLiteral("Повторить"));
  // Passing only Retry and Abort gives a box with just those two buttons.
  EXPECT_EQ(window.AskFailure(QStringLiteral("нет места на диске"), QStringLiteral("Arkwell"),
                              {TAnswer::Retry, TAnswer::Abort}),
            TAnswer::Retry);
  EXPECT_EQ(full->Buttons, (QStringList{QStringLiteral("Повторить"), QStringLiteral("Прервать")}));
  // Every box was answered and closed, and every poller has stopped.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainWindowTest, LogPanelFollowsNewLinesUnlessScrolledUp) {
  auto program = Launch();
  QPlainTextEdit* log = program->LogView();
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(log->isReadOnly());
  // At start the log holds only the start line, stamped with the fixed clock's time.
  EXPECT_EQ(log->toPlainText(), QStringLiteral("14.12.2026 09:05:03 -> Программа запущена"));

  // Sixty lines plus the start line make 61 blocks, enough to overflow the panel's 85-pixel
  // height.
  for (int i = 1; i <= 60; ++i) {
    program->Controller.Log.Add(QStringLiteral(" -> Строка %1").arg(i));
  }
  QScrollBar* bar = log->verticalScrollBar();
  // A maximum above zero proves the text scrolls, so following the last line means something.
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(log->document()->blockCount(), 61);
  EXPECT_EQ(log->document()->lastBlock().text(),
            QStringLiteral("14.12.2026 09:05:03 -> Строка 60"));

  // Disc progress rewrites the last line in place.
  program->Controller.Log.AddPlain(QStringLiteral("Прогресс -> 0%"));
  program->Controller.Log.ReplaceLast(QStringLiteral("Прогресс -> 40%"));
  EXPECT_EQ(log->document()->blockCount(), 62);
  EXPECT_EQ(log->document()->lastBlock().text(), QStringLiteral("Прогресс -> 40%"));
  EXPECT_EQ(bar->value(), bar->maximum());

  // A user reading older lines is not pulled down; back at the end it follows again.
  bar->setValue(0);
  program->Controller.Log.Add(QStringLiteral(" -> Ещё строка"));
  EXPECT_EQ(bar->value(), 0);
  bar->setValue(bar->maximum());
  program->Controller.Log.Add(QStringLiteral(" -> И ещё"));
  EXPECT_EQ(bar->value(), bar->maximum());
  // The panel's text, split at line breaks, matches the controller's line list one for one.
  EXPECT_EQ(log->toPlainText().split('\n'), program->Controller.Log.Lines());
}

TEST_F(MainWindowTest, SavedLogIsShownWholeAtStartWithTheLastLineInView) {
  QStringList saved;
  for (int i = 1; i <= 40; ++i) saved.append(QStringLiteral("13.12.2026 10:00:00 -> Старая %1").arg(i));
  TEventLog previous(Clock);
  // The saved lines already carry their timestamps, so they are added plainly and saved as they
  // are.
  for (const QString& line : saved) previous.AddPlain(line);
  ASSERT_TRUE(previous.SaveToFile(Paths.LogTxt()));
  TAppSettings settings;
  // With LogSave on, start-up loads the saved file before writing its own start line, giving 41
  // lines.
  settings.LogSave = true;
  SaveSettings(settings);

  auto program = Launch();
  QPlainTextEdit* log = program->LogView();
  QStringList expected = saved;
  expected.append(QStringLiteral("14.12.2026 09:05:03 -> Программа запущена"));
  EXPECT_EQ(log->toPlainText().split('\n'), expected);
  EXPECT_EQ(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
}

TEST_F(MainWindowTest, ProgressBarShowsOnlyDuringAnUploadAndCopesWithLargeFiles) {
  auto program = Launch();
  auto* bar = program->Find<QProgressBar>("progressBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isVisible());
  program->Window.ShowProgress(true);
  EXPECT_TRUE(bar->isVisible());
  // Six gigabytes do not fit an int; the bar still shows the right share.
  const qint64 total = 6LL * 1024 * 1024 * 1024;
  program->Window.SetProgress(total / 4, total);
  // A quarter of the total must show as a quarter of the bar: value times four equals maximum.
  EXPECT_EQ(bar->value() * 4, bar->maximum());
  program->Window.SetProgress(total, total);
  EXPECT_EQ(bar->value(), bar->maximum());
  program->Window.ShowProgress(false);
  EXPECT_FALSE(bar->isVisible());
}

// Counts the paints a widget receives.
class TPaintCounter final : public QObject {
 public:
  // Lives on the stack in the test and counts every Paint event the widget receives.
  explicit TPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    // Returning false lets each paint go through; counting does not change drawing.
    return false;
  }
  int Paints = 0;
};

TEST_F(MainWindowTest, ProgressBarPaintsAtItsOwnPaceHoweverManyBlocksAreReported) {
  auto program = Launch();
  auto* bar = program->Find<QProgressBar>("progressBar");
  ASSERT_NE(bar, nullptr);
  program->Window.ShowProgress(true);
  // Lets the paint caused by showing the bar happen before the counter is installed, so it is not
  // counted.
  QCoreApplication::processEvents();
  TPaintCounter counter(bar);
  // A 1 GiB upload reports 262 144 blocks of 4 KiB, here without a pause in
  // between, as over a fast connection. The bar used to paint on each of its
  // hundreds of visible changes; now at most once a frame.
  const qint64 total = qint64{1} << 30;
  QElapsedTimer elapsed;
  elapsed.start();
  // Sends 262 143 reports, from 4096 up to total minus 4096, one block apart and with no pause
  // between them.
  for (qint64 sent = 4096; sent < total; sent += 4096) program->Window.SetProgress(sent, total);
  // Allows one paint per elapsed frame of TProgressPacer::FrameMs, plus two.
  EXPECT_LE(counter.Paints, 2 + elapsed.elapsed() / TProgressPacer::FrameMs);
  // The last position reported shows when its frame is due, with no report after it.
  const int lastShare = static_cast<int>((total - 4096) * bar->maximum() / total);
  // No report follows the last one, so its value must still show once its frame is due; up to ten
  // seconds are allowed.
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == lastShare; }, 10000)) << bar->value();
  // The end shows at once.
  program->Window.SetProgress(total, total);
  EXPECT_EQ(bar->value(), bar->maximum());
  program->Window.ShowProgress(false);
}

TEST_F(MainWindowTest, LayoutKeepsItsSizesAndColumns) {
  auto program = Launch();
  TForm1& window = program->Window;
  EXPECT_EQ(window.minimumSize(), QSize(733, 567));
  // A resize below the minimum size is clamped to 733 by 567.
  window.resize(100, 100);
  EXPECT_EQ(window.size(), QSize(733, 567));

  auto* header = program->Find<THeaderBand>("headerBand");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->height(), 41);
  EXPECT_EQ(header->Title(), QStringLiteral("Arkwell - резервное копирование"));
  EXPECT_EQ(program->ToolBar()->height(), 41);

  QHeaderView* taskHeader = program->TaskList()->header();
  EXPECT_EQ(taskHeader->count(), 4);
  EXPECT_EQ(taskHeader->sectionSize(0), 245);
  EXPECT_EQ(taskHeader->sectionSize(1), 150);
  EXPECT_EQ(taskHeader->sectionSize(2), 170);
  // The last column takes the remaining width, so only a lower bound is checked.
  EXPECT_GE(taskHeader->sectionSize(3), 100);
  EXPECT_EQ(program->FileList()->header()->sectionSize(1), 150);
  EXPECT_GE(program->FileList()->header()->sectionSize(0), 500);
  EXPECT_EQ(program->TaskList()->height(), 169);
  EXPECT_EQ(program->LogView()->height(), 85);
  EXPECT_EQ(program->TaskList()->selectionMode(), QAbstractItemView::SingleSelection);
  // The status panel is empty after start.
  EXPECT_EQ(program->Find<QLabel>("statusPanel")->text(), QString());
}

TEST_F(MainWindowTest, IconsRenderSharplyAtEveryScale) {
  // A sheet of every picture at menu, toolbar, header and large sizes, at
  // 100 % and 200 %, kept in the build folder for review.
  const QList<TAppIcon> icons = AllAppIcons();
  const int sizes[] = {16, 24, 33, 48};
  const int gap = 6;
  // One cell holds the four sizes side by side with a gap before each and after the last: 16 + 24
  // + 33 + 48 + 5 * 6 = 151 pixels.
  const int cellWidth = 16 + 24 + 33 + 48 + 5 * gap;
  const int cellHeight = 48 + 2 * gap;
  const int perRow = 5;
  // Rounds up, so a partly filled last row still gets a row of cells.
  const int rows = (int(icons.size()) + perRow - 1) / perRow;
  for (const int scale : {1, 2}) {
    QImage sheet(QSize(cellWidth * perRow, cellHeight * rows) * scale,
                 QImage::Format_ARGB32_Premultiplied);
    // With the pixel ratio set, painter coordinates stay in logical pixels at both scales.
    sheet.setDevicePixelRatio(scale);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int i = 0; i < icons.size(); ++i) {
      const QIcon icon = AppIcon(icons[i]);
      ASSERT_FALSE(icon.isNull()) << AppIconPath(icons[i]).toStdString();
      int x = (i % perRow) * cellWidth + gap;
      const int y = (i / perRow) * cellHeight + gap;
      for (const int size : sizes) {
        // The scale is passed as the device pixel ratio, so the pixmap must have size * scale
        // pixels per side.
        const QPixmap pixmap = icon.pixmap(QSize(size, size), scale);
        // Drawn at the device's own resolution, not scaled up afterwards.
        EXPECT_EQ(pixmap.size(), QSize(size, size) * scale) << AppIconPath(icons[i]).toStdString();
        EXPECT_TRUE(HasVisiblePixels(pixmap.toImage())) << AppIconPath(icons[i]).toStdString();
        // Aligns each picture to the bottom of the 48-pixel row.
        painter.drawPixmap(QPoint(x, y + 48 - size), pixmap);
        x += size + gap;
      }
    }
    painter.end();
    const QString name = QStringLiteral(ARKWELL_BINARY_DIR "/main_window_icons@%1x.png").arg(scale);
    EXPECT_TRUE(sheet.save(name));
  }
}

TEST_F(MainWindowTest, ScreenshotOfAWorkingWindow) {
  AddThreeTasks();
  AddTask(QStringLiteral("Проекты (еженедельно)"), 3, QStringLiteral("23:15:00"),
          {QStringLiteral("/home/anna/Проекты/arkwell"), QStringLiteral("/srv/share/Бухгалтерия")});
  // Marking a task done gives its row a finished state, so the screenshot shows more than one kind
  // of status.
  TTaskStore(Paths.BaseDat())
      .MarkDone(QStringLiteral("Почта"), QStringLiteral("Один раз"), QStringLiteral("14.12.2026"));
  auto program = Launch();
  program->Controller.Log.Add(QStringLiteral(" -> Выполняю задание \"Почта\""));
  program->Controller.Log.Add(QStringLiteral(" -> Архив \"Почта.zip\" успешно создан"));
  program->Controller.Log.Add(QStringLiteral(" -> Выполняю задание \"Документы\""));
  program->ClickRow(program->TaskList(), 1);
  program->Controller.FileRows[0].Status = QStringLiteral("Обработано");
  program->Controller.FileRows[1].Status = QStringLiteral("Обрабатывается...");
  program->Window.RefreshFileList();
  program->Window.SelectFileRow(1);
  QApplication::processEvents();

  // Nothing in the lists is cut off at the window's starting size.
  for (QTreeView* view : {program->TaskList(), program->FileList()}) {
    const QFontMetrics metrics(view->font());
    QHeaderView* header = view->header();
    for (int column = 0; column < header->count(); ++column) {
      // The text room is the section width minus the focus frame margin on both sides; in the file
      // list's first column a further 16-pixel icon and 8 pixels of spacing are taken off.
      const int room = header->sectionSize(column) - 2 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) -
                       (column == 0 && view == program->FileList() ? 16 + 8 : 0);
      const QString title = view->model()->headerData(column, Qt::Horizontal).toString();
      EXPECT_LE(QFontMetrics(header->font()).horizontalAdvance(title), room) << title.toStdString();
      for (const QString& text : TProgram::Column(view->model(), column)) {
        EXPECT_LE(metrics.horizontalAdvance(text), room) << text.toStdString();
      }
    }
  }

  const QPixmap shot = program->Window.grab();
  EXPECT_TRUE(shot.save(QStringLiteral(ARKWELL_BINARY_DIR "/main_window.png")));

  // Rendering into a 2x image with pixel ratio 2 draws the window at double resolution instead of
  // enlarging the grab.
  QImage doubled(program->Window.size() * 2, QImage::Format_ARGB32_Premultiplied);
  doubled.setDevicePixelRatio(2);
  doubled.fill(Qt::white);
  program->Window.render(&doubled);
  EXPECT_TRUE(doubled.save(QStringLiteral(ARKWELL_BINARY_DIR "/main_window@2x.png")));

  // The menus with their pictures and check marks.
  const std::pair<QMenu*, const char*> menus[] = {
      {program->Menu("Файл"), "file"},          {program->Menu("Вид"), "view"},
      {program->Menu("Настройки"), "settings"}, {program->Menu("Справка"), "help"},
      {program->TrayMenu(), "tray"},
  };
  for (const auto& [menu, name] : menus) {
    ASSERT_NE(menu, nullptr) << name;
    // Each menu pops up at the window's corner, and processEvents lays it out before it is
    // grabbed.
    menu->popup(program->Window.geometry().topLeft());
    QApplication::processEvents();
    EXPECT_TRUE(menu->grab().save(QStringLiteral(ARKWELL_BINARY_DIR "/main_window_menu_%1.png")
                                      .arg(QLatin1String(name))));
    // Hidden before the next menu pops up, so only one is open at a time.
    menu->hide();
  }
}

}  // namespace
