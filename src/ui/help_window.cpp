/*
 * Builds a framed top-level window filled edge to edge by one text browser; ShowFile loads a local
 * HTML file into it, and links that lead out of the file go to the desktop.
 */
#include "ui/help_window.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/app_icons.h"

THelpWindow::THelpWindow(QWidget* parent) : QDialog(parent), Browser(new QTextBrowser(this)) {
  setWindowTitle(QStringLiteral("Arkwell - Справка"));
  setWindowIcon(AppIcon(TAppIcon::Help));
  // A window beside the main one, with the usual frame buttons.
  setWindowFlags(Qt::Window);
  Browser->setObjectName(QStringLiteral("HelpBrowser"));
  Browser->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Browser);
  resize(DefaultWidth, DefaultHeight);
}

void THelpWindow::ShowFile(const QString& helpFile) {
  // A file URL lets relative links inside the page resolve against the file's own folder.
  Browser->setSource(QUrl::fromLocalFile(helpFile));
}
