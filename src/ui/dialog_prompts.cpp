#include "ui/dialog_prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

TDialogPrompts SystemPrompts() {
  TDialogPrompts prompts;
  prompts.Warning = [](QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
  };
  prompts.Error = [](QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
  };
  prompts.Information = [](QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
  };
  prompts.Question = [](QWidget* parent, const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };
  prompts.ChooseFolder = [](QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title, QString(),
                                             QFileDialog::ShowDirsOnly);
  };
  prompts.ChooseFiles = [](QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
  };
  prompts.ChooseFile = [](QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
  };
  prompts.OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  return prompts;
}
