/*
 * Paints the main window's top band itself: a horizontal gradient, a darker bottom line, an SVG
 * picture at the left margin centred in height, and the title in a bold italic serif face, cut
 * with an ellipsis when the band is too narrow. The size hints use the same margins, gap and title
 * width as the painting.
 */
#include "ui/header_band.h"

#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>

namespace {

QFont HeaderTitleFont() {
  QFont font;
  // Georgia where it is installed, else the system's serif face.
  font.setFamilies({QStringLiteral("Georgia"), QStringLiteral("DejaVu Serif"),
                    QStringLiteral("Liberation Serif"), QStringLiteral("Noto Serif"),
                    QStringLiteral("serif")});
  font.setStyleHint(QFont::Serif);
  font.setPixelSize(19);
  font.setBold(true);
  font.setItalic(true);
  return font;
}

constexpr int Margin = 4;
constexpr int TitleGap = 9;

}  // namespace

THeaderBand::THeaderBand(const QString& picturePath, const QString& title, QWidget* parent)
    : QWidget(parent),
      Picture(new QSvgRenderer(picturePath, this)),
      TitleText(title),
      TitleFont(HeaderTitleFont()) {
  setFixedHeight(BandHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // paintEvent fills every pixel, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize THeaderBand::sizeHint() const {
  const QFontMetrics metrics(TitleFont);
  // Left margin, picture, gap, the title's full width, then twice the margin after it: a title 200
  // px wide asks for 4 + picture + 9 + 200 + 8.
  return {Margin + PictureSize + TitleGap + metrics.horizontalAdvance(TitleText) + 2 * Margin,
          BandHeight};
}

// Narrower than the hint, the title is cut; the band never shrinks below the picture and its
// margins.
QSize THeaderBand::minimumSizeHint() const { return {PictureSize + 2 * Margin, BandHeight}; }

void THeaderBand::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  QLinearGradient background(0, 0, width(), 0);
  background.setColorAt(0.0, QColor(0x1b, 0x3a, 0x5e));
  background.setColorAt(1.0, QColor(0x2c, 0x5d, 0x93));
  painter.fillRect(rect(), background);
  // A darker line closes the band off from the toolbar below.
  painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(0x14, 0x2b, 0x46));

  // Integer halving: any odd pixel of spare height goes below the picture.
  const int top = (height() - PictureSize) / 2;
  Picture->render(&painter, QRectF(Margin, top, PictureSize, PictureSize));

  painter.setFont(TitleFont);
  painter.setPen(Qt::white);
  const QRect textArea(Margin + PictureSize + TitleGap, 0,
                       width() - (Margin + PictureSize + TitleGap) - Margin, height());
  painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   QFontMetrics(TitleFont).elidedText(TitleText, Qt::ElideRight, textArea.width()));
}
