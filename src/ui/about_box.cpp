/*
 * Builds the about dialog: the program icon beside its name and version, a group with two contact
 * links, and an OK button, stacked top to bottom. Each link label's Clicked signal is forwarded
 * unchanged to the dialog's WebSiteClicked or SupportMailClicked signal, and the dialog itself
 * opens no address.
 */
#include "ui/about_box.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/app_icons.h"
#include "ui/link_label.h"

namespace {
constexpr int IconSize = 64;
}  // namespace

TForm4::TForm4(const QString& version, const QString& webSite, const QString& supportEmail,
               QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("О программе"));

  auto* icon = new QLabel(this);
  // Fixed object names let the widgets be looked up by name.
  icon->setObjectName(QStringLiteral("ProgramIcon"));
  icon->setPixmap(AppIcon(TAppIcon::Program).pixmap(IconSize, IconSize));
  // The fixed size keeps the label at exactly the pixmap's 64 by 64.
  icon->setFixedSize(IconSize, IconSize);
  auto* name = new QLabel(QStringLiteral("Программа - Arkwell"), this);
  name->setObjectName(QStringLiteral("ProgramName"));
  QFont bold = name->font();
  bold.setBold(true);
  // 1.2 times the inherited size, so 10 points becomes 12.
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  name->setFont(bold);
  auto* versionLine = new QLabel(QStringLiteral("Версия ") + version, this);
  versionLine->setObjectName(QStringLiteral("ProgramVersion"));
  // Created without a parent; addLayout into top takes ownership of it.
  auto* naming = new QVBoxLayout;
  naming->setSpacing(4);
  naming->addWidget(name);
  naming->addWidget(versionLine);

  auto* contacts = new QGroupBox(QStringLiteral("Контактная информация"), this);
  auto* webLink = new TLinkLabel(webSite, contacts);
  auto* mailLink = new TLinkLabel(supportEmail, contacts);
  webLink->setObjectName(QStringLiteral("WebSiteLink"));
  mailLink->setObjectName(QStringLiteral("SupportMailLink"));
  auto* grid = new QGridLayout(contacts);
  grid->setHorizontalSpacing(4);
  grid->addWidget(new QLabel(QStringLiteral("Home Page  - "), contacts), 0, 0);
  grid->addWidget(webLink, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("EmailSupport -"), contacts), 1, 0);
  grid->addWidget(mailLink, 1, 1);
  // Only the link column stretches, so the caption labels keep their natural width.
  grid->setColumnStretch(1, 1);
  connect(webLink, &TLinkLabel::Clicked, this, &TForm4::WebSiteClicked);
  connect(mailLink, &TLinkLabel::Clicked, this, &TForm4::SupportMailClicked);

  auto* close = new QPushButton(QStringLiteral("OK"), this);
  close->setObjectName(QStringLiteral("CloseButton"));
  // Being the default button, OK is pressed by Enter as well.
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::close);

  auto* top = new QHBoxLayout;
  top->setSpacing(14);
  top->addWidget(icon);
  top->addLayout(naming, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 12);
  layout->setSpacing(12);
  layout->addLayout(top);
  layout->addWidget(contacts);
  layout->addLayout(bottom);
  // The dialog takes the layout's size hint as a fixed size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}
