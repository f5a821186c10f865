/*
 * Opens and keeps the program's dialogs for the main window. The task editor is made on the stack
 * and run modally on each call. The settings dialog, about box, help window and restore window are
 * made on first use and held in QPointer fields, which turn null if Qt deletes the window, so a
 * later call makes it again. Every dialog gets the same Prompts, so hooks a test scripts reach
 * them all.
 */
#include "ui/dialog_host.h"

#include <QUrl>
#include <QWidget>

#include "core/main_controller.h"
#include "ui/about_box.h"
#include "ui/help_file.h"
#include "ui/help_window.h"
#include "ui/restore_window.h"
#include "ui/settings_dialog.h"
#include "ui/task_editor.h"

namespace {

const QString WebSite = QStringLiteral(ARKWELL_WEB_SITE);
const QString SupportEmail = QStringLiteral(ARKWELL_SUPPORT_EMAIL);

// mailto: with the support address as its path; a subject query is added only when one is given:
// the about box passes none, WriteSupportMail passes the program's name.
QUrl SupportMailAddress(const QString& subject) {
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  url.setPath(SupportEmail);
  if (!subject.isEmpty()) url.setQuery(QStringLiteral("subject=") + subject);
  return url;
}

}  // namespace

TDialogHost::TDialogHost(TMainController& controller, QWidget* parent)
    : QObject(parent), Controller(controller), Parent(parent), Prompts(SystemPrompts()) {}

TDialogHost::~TDialogHost() = default;

void TDialogHost::SetPrompts(TDialogPrompts prompts) { Prompts = std::move(prompts); }

void TDialogHost::OpenTaskEditor(bool editMode, const QString& taskName) {
  TForm2 editor(Controller, Prompts, Parent);
  if (editMode) {
    // When PrepareEdit returns false nothing is shown; the editor is destroyed on return.
    if (!editor.PrepareEdit(taskName)) return;
  } else {
    editor.PrepareCreate();
  }
  editor.exec();
}

void TDialogHost::OpenSettingsDialog(int tab) {
  // Reloaded on every opening, an existing dialog's included, before Open fills it.
  Controller.LoadSettings();
  if (!SettingsDialog) SettingsDialog = new TForm5(Controller, Prompts, Parent);
  SettingsDialog->Open(tab);
}

void TDialogHost::ShowAbout() {
  if (!AboutBox) {
    AboutBox = new TForm4(QStringLiteral(ARKWELL_VERSION), WebSite, SupportEmail, Parent);
    connect(AboutBox, &TForm4::WebSiteClicked, this, &TDialogHost::OpenWebSite);
    connect(AboutBox, &TForm4::SupportMailClicked, this,
            [this] { Prompts.OpenUrl(SupportMailAddress(QString())); });
  }
  AboutBox->show();
  AboutBox->raise();
  AboutBox->activateWindow();
}

void TDialogHost::OpenRestoreWindow(const QString& taskName) {
  IRestoreService* service = Controller.RestoreService();
  // Without a restore service from the controller, no window is made.
  if (service == nullptr) return;
  if (!RestoreWindow) RestoreWindow = new TRestoreWindow(Controller, *service, Prompts, Parent);
  // An existing window is reused; Open chooses `taskName` in it each time.
  RestoreWindow->Open(taskName);
}

void TDialogHost::ShowHelp() {
  const QString help = FindHelpFile();
  if (help.isEmpty()) {
    Prompts.Warning(Parent, QStringLiteral("Внимание!"), QStringLiteral("Не найден файл помощи!"));
    return;
  }
  // True means a desktop program took the file, and nothing more is shown.
  if (Prompts.OpenUrl(QUrl::fromLocalFile(help))) return;
  // No program of the desktop opens it: the program shows it itself.
  if (!HelpWindow) HelpWindow = new THelpWindow(Parent);
  HelpWindow->ShowFile(help);
  HelpWindow->show();
  HelpWindow->raise();
  HelpWindow->activateWindow();
}

void TDialogHost::OpenWebSite() { Prompts.OpenUrl(QUrl(WebSite)); }

void TDialogHost::WriteSupportMail() {
  Prompts.OpenUrl(SupportMailAddress(QStringLiteral("Arkwell")));
}

void TDialogHost::CloseOpenDialogs() {
  // Only dialogs that exist and are visible are closed; the others are skipped.
  if (SettingsDialog && SettingsDialog->isVisible()) SettingsDialog->close();
  if (AboutBox && AboutBox->isVisible()) AboutBox->close();
  if (HelpWindow && HelpWindow->isVisible()) HelpWindow->close();
  if (RestoreWindow && RestoreWindow->isVisible()) RestoreWindow->close();
}
