/*
 * A fixed-height frame with a picture label and a heading label side by side. The style sheet
 * selects the frame by its object name, so the gradient applies to this frame only and white text
 * to the labels inside it.
 */
#include "ui/dialog_header.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/app_icons.h"

namespace {
constexpr int PictureSize = 36;
constexpr int BandHeight = 48;
}  // namespace

TDialogHeader::TDialogHeader(QWidget* parent)
    : QFrame(parent), Picture(new QLabel(this)), Title(new QLabel(this)) {
  setObjectName(QStringLiteral("DialogHeader"));
  setFixedHeight(BandHeight);
  setStyleSheet(QStringLiteral(
      "#DialogHeader { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
      "stop:0 #3b4a5e, stop:1 #25303e); border-bottom: 1px solid #1a222c; }"
      "#DialogHeader QLabel { color: white; background: transparent; }"));
  Title->setObjectName(QStringLiteral("DialogHeading"));
  QFont font = Title->font();
  font.setBold(true);
  font.setItalic(true);
  // The heading is 1.35 times the label's default size, e.g. 9 pt becomes 12.15 pt.
  font.setPointSizeF(font.pointSizeF() * 1.35);
  Title->setFont(font);
  Picture->setFixedSize(PictureSize, PictureSize);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 4, 12, 4);
  layout->setSpacing(12);
  layout->addWidget(Picture);
  // Stretch factor 1: the heading takes all the width left after the picture.
  layout->addWidget(Title, 1);
}

void TDialogHeader::SetHeading(const QString& text) { Title->setText(text); }

QString TDialogHeader::Heading() const { return Title->text(); }

void TDialogHeader::SetPicture(TAppIcon picture) {
  // Rendered at the label's fixed size, so the pixmap fills it exactly.
  Picture->setPixmap(AppIcon(picture).pixmap(PictureSize, PictureSize));
}
