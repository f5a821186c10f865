#pragma once

#include <QStringList>

class QApplication;

// Makes the parts of the window that Qt itself draws speak Russian whatever
// the system's locale: Russian as the default locale (calendars, month and
// day names, dates and numbers that widgets show), Qt's own Russian
// translations (button texts of every box, the file and folder choosers,
// text-field menus), Qt's own choosers
// rather than the desktop's (which would follow the system's language),
// and "*" for every character of a password field.
// Returns the translation files loaded; empty when none was found, in which
// case the program still runs, with Qt's English texts.
QStringList PrepareRussianDesktop(QApplication& app);
