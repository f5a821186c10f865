#pragma once

#include <QDialog>

#include "ui/dialog_prompts.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class TMainController;
class TServerPage;
struct TAppSettings;

// The settings dialog: four pages over the settings record, the autostart
// switch and the update check. Not modal; it lives as long as the program
// and is shown and hidden. Closing it, however it is closed, takes every
// control's value into the settings and saves them.
class TForm5 : public QDialog {
  Q_OBJECT
 public:
  enum TPage { GeneralPage, FtpPage, NoticePage, UpdatePage };

  TForm5(TMainController& controller, TDialogPrompts prompts, QWidget* parent = nullptr);

  // Fills every control from the controller's settings (load them first),
  // makes page `tab` the only visible one and shows the dialog.
  void Open(int tab);
  // The page shown now.
  int CurrentPage() const;

  // Closing (the close box, Escape, close()) ends here.
  void done(int result) override;

 private:
  QWidget* BuildGeneralPage();
  QWidget* BuildFtpPage();
  QWidget* BuildNoticePage();
  QWidget* BuildUpdatePage();

  void FillFromSettings(const TAppSettings& settings);
  // One box when a stored password cannot be opened and its field is empty.
  void WarnOfSealedPasswords(const TAppSettings& settings);
  void TakeIntoSettings(TAppSettings& settings) const;
  void CloseSettingsDialog();
  void ShowPage(int page);
  void SwitchAutostart(bool on);
  void ChooseTempFolder();
  void KeepTrailingSeparator(const QString& text);
  void ChooseSound(QLineEdit* field);
  void CheckForUpdate();

  TMainController& Controller;
  TDialogPrompts Prompts;

  QTabBar* Tabs = nullptr;
  QStackedWidget* Pages = nullptr;
  QCheckBox* AutostartCheck = nullptr;
  QCheckBox* LogSaveCheck = nullptr;
  QCheckBox* HideCheck = nullptr;
  QCheckBox* RunMissedCheck = nullptr;
  QLineEdit* TempDirField = nullptr;
  TServerPage* Server = nullptr;  // the "Сервер" page's fields
  QCheckBox* EmailOnCheck = nullptr;
  QLineEdit* SmtpHostField = nullptr;
  QLineEdit* SmtpPortField = nullptr;
  QLineEdit* SmtpUserField = nullptr;
  QLineEdit* SmtpPasswordField = nullptr;
  QLineEdit* MailToField = nullptr;
  QCheckBox* TrayOnCheck = nullptr;
  QCheckBox* SoundOnCheck = nullptr;
  QLineEdit* TaskStartField = nullptr;
  QLineEdit* TaskStopField = nullptr;
  QPushButton* CheckUpdateButton = nullptr;
};
