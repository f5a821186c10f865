#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

// The help file in a window of the program's own, for a desktop with no
// program that opens HTML files. Links inside the file are followed in the
// window; addresses outside it go to the desktop.
class THelpWindow final : public QDialog {
  Q_OBJECT
 public:
  explicit THelpWindow(QWidget* parent = nullptr);

  // Shows `helpFile` from its start.
  void ShowFile(const QString& helpFile);

  static constexpr int DefaultWidth = 760;
  static constexpr int DefaultHeight = 620;

 private:
  QTextBrowser* Browser;
};
