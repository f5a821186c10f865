#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/dialog_prompts.h"

class QWidget;
class TMainController;
class TForm4;
class THelpWindow;
class TForm5;
class TRestoreWindow;

// Opens the program's dialogs for the main window: the task editor (modal),
// the settings dialog, the restore window and the about box (one window each,
// not modal), the help file and the links of the about box.
class TDialogHost : public QObject {
  Q_OBJECT
 public:
  TDialogHost(TMainController& controller, QWidget* parent);
  ~TDialogHost() override;

  // Create mode, or edit mode for `taskName`; returns when the editor closed.
  void OpenTaskEditor(bool editMode, const QString& taskName);
  // Reloads the settings, fills the dialog, shows only page `tab` (0..3).
  void OpenSettingsDialog(int tab);
  void ShowAbout();
  // One restore window, not modal; `taskName` chosen in it.
  void OpenRestoreWindow(const QString& taskName);
  // Help.html with the desktop's program for it, else in a window of the
  // program's own; a warning box when the file is missing.
  void ShowHelp();
  void OpenWebSite();
  void WriteSupportMail();
  // Closes the settings dialog (which saves its values) and the about box.
  void CloseOpenDialogs();

  // Boxes, choosers and the desktop hand-off (SystemPrompts() unless a test
  // scripts them); takes effect for dialogs opened afterwards.
  void SetPrompts(TDialogPrompts prompts);

 private:
  TMainController& Controller;
  QWidget* Parent;
  TDialogPrompts Prompts;
  QPointer<TForm5> SettingsDialog;
  QPointer<TForm4> AboutBox;
  QPointer<THelpWindow> HelpWindow;
  QPointer<TRestoreWindow> RestoreWindow;
};
