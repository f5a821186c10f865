/*
 * Builds the TDialogPrompts the program uses: each box hook runs a QMessageBox whose buttons carry
 * their own Russian texts, each chooser hook runs a static QFileDialog chooser opened at
 * StartFolder, and OpenUrl hands the address to QDesktopServices.
 */
#include "ui/dialog_prompts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Boxes name their buttons themselves, so they are Russian even where Qt's
// own translations are missing.
void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  box.exec();
}

bool AskBox(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
  box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
  // No is both the default and the escape button, so Enter or Esc answers No.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  // exec returns the button pressed; anything but Yes, closing the box included, gives false.
  return box.exec() == QMessageBox::Yes;
}

}  // namespace

// Example: "/home/u/notes.txt", a file, is not a folder, so its existing folder "/home/u" is
// returned; a folder that has since been deleted gives its parent when that exists; an empty text
// gives the home folder.
QString StartFolder(const QString& current) {
  // Without a folder Qt's chooser opens in the working directory, which for
  // a program started from the menu is anything at all.
  if (!current.isEmpty()) {
    const QFileInfo given(current);
    if (given.isDir()) return given.absoluteFilePath();
    // This also covers a path that no longer exists, as long as its parent folder does.
    if (given.absoluteDir().exists()) return given.absolutePath();
  }
  return QDir::homePath();
}

TDialogPrompts SystemPrompts() {
  TDialogPrompts prompts;
  prompts.Warning = [](QWidget* parent, const QString& title, const QString& text) {
    ShowBox(parent, QMessageBox::Warning, title, text);
  };
  prompts.Error = [](QWidget* parent, const QString& title, const QString& text) {
    ShowBox(parent, QMessageBox::Critical, title, text);
  };
  prompts.Information = [](QWidget* parent, const QString& title, const QString& text) {
    ShowBox(parent, QMessageBox::Information, title, text);
  };
  prompts.Question = [](QWidget* parent, const QString& title, const QString& text) {
    return AskBox(parent, title, text);
  };
  prompts.ChooseFolder = [](QWidget* parent, const QString& title, const QString& current) {
    return QFileDialog::getExistingDirectory(parent, title, StartFolder(current),
                                             QFileDialog::ShowDirsOnly);
  };
  prompts.ChooseFiles = [](QWidget* parent, const QString& title, const QString& filter,
                           const QString& current) {
    // A cancelled chooser gives an empty list, or an empty string below, which callers take as a
    // cancel.
    return QFileDialog::getOpenFileNames(parent, title, StartFolder(current), filter);
  };
  prompts.ChooseFile = [](QWidget* parent, const QString& title, const QString& filter,
                          const QString& current) {
    return QFileDialog::getOpenFileName(parent, title, StartFolder(current), filter);
  };
  // False when the desktop has no program for the address.
  prompts.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return prompts;
}
