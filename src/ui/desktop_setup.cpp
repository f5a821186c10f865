#include "ui/desktop_setup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QProxyStyle>
#include <QTranslator>

namespace {

// The desktop's style with one change: password fields show "*".
class TPasswordStarStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

QStringList PrepareRussianDesktop(QApplication& app) {
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
  QApplication::setStyle(new TPasswordStarStyle);

  // "qtbase" holds the boxes, choosers and menus; "qtmultimedia" the sound
  // player's error texts. Each is loaded by name from Qt's own folder, not
  // by the system's locale, which may well be English or "C".
  // Calendars, month and day names and the choosers' columns follow the
  // default locale, which otherwise is the system's ("C" gives English).
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  QLocale::setDefault(russian);

  QStringList loaded;
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const QString& name : {QStringLiteral("qtbase"), QStringLiteral("qtmultimedia")}) {
    auto* translator = new QTranslator(&app);
    if (translator->load(russian, name, QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
      loaded.append(translator->filePath());
    } else {
      delete translator;
    }
  }
  return loaded;
}
