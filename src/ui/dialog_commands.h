#pragma once

#include <QString>
#include <functional>
#include <memory>

class QWidget;
class TMainController;

// What the main window asks of the program's dialogs. The window reaches the
// dialogs only through this, so tests can watch which command a menu item,
// a toolbar button or a key gives.
class IDialogCommands {
 public:
  virtual ~IDialogCommands() = default;

  // Create mode, or edit mode for `taskName`; returns when the editor closed.
  virtual void OpenTaskEditor(bool editMode, const QString& taskName) = 0;
  // The settings dialog on page `tab`: 0 general, 1 FTP, 2 notifications, 3 updates.
  virtual void OpenSettingsDialog(int tab) = 0;
  virtual void ShowAbout() = 0;
  // "Восстановление файлов" (not modal), with `taskName` chosen when it is a task.
  virtual void OpenRestoreWindow(const QString& taskName) = 0;
  virtual void ShowHelp() = 0;
  virtual void OpenWebSite() = 0;
  virtual void WriteSupportMail() = 0;
  // Closes the dialogs that stay open beside the window, so that what they
  // hold (the settings dialog's values) is taken before the program ends.
  virtual void CloseOpenDialogs() = 0;
};

// Makes the dialogs for a window once its controller is known.
using TDialogCommandsFactory =
    std::function<std::unique_ptr<IDialogCommands>(TMainController& controller, QWidget* window)>;

// The program's real dialogs (TDialogHost).
std::unique_ptr<IDialogCommands> MakeDialogHostCommands(TMainController& controller,
                                                        QWidget* window);
