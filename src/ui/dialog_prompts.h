#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QWidget;

// Everything the dialogs ask of the desktop: message boxes, choosers and
// opening addresses. The program uses SystemPrompts(); tests replace single
// hooks with scripted answers and drive the real dialogs around them.
struct TDialogPrompts {
  // Boxes: parent, title, text.
  std::function<void(QWidget*, const QString&, const QString&)> Warning;
  std::function<void(QWidget*, const QString&, const QString&)> Error;
  std::function<void(QWidget*, const QString&, const QString&)> Information;
  // A question with Yes and No; true for Yes.
  std::function<bool(QWidget*, const QString&, const QString&)> Question;

  // Choosers: parent, title (and a filter in the QFileDialog form), and what
  // the field the choice goes into holds now: the chooser opens there, or in
  // the user's home folder when it is empty or gone. An empty result means
  // the user cancelled.
  std::function<QString(QWidget*, const QString&, const QString&)> ChooseFolder;
  std::function<QStringList(QWidget*, const QString&, const QString&, const QString&)> ChooseFiles;
  std::function<QString(QWidget*, const QString&, const QString&, const QString&)> ChooseFile;

  // Hands a web address, a mailto: address or a local file to the desktop;
  // the program does not wait for what opens it. False when the desktop has
  // no program for it.
  std::function<bool(const QUrl&)> OpenUrl;
};

// Message boxes, file dialogs and QDesktopServices.
TDialogPrompts SystemPrompts();

// Where a chooser opens for a field holding `current`: that folder, the
// folder of that file, or the user's home folder.
QString StartFolder(const QString& current);
