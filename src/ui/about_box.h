#pragma once

#include <QDialog>

class TLinkLabel;

// "О программе": the program's name, its version and the two contact links.
// The links only report their clicks; the dialog host opens the addresses.
class TForm4 : public QDialog {
  Q_OBJECT
 public:
  TForm4(const QString& version, const QString& webSite, const QString& supportEmail,
         QWidget* parent = nullptr);

 signals:
  void WebSiteClicked();
  void SupportMailClicked();
};
