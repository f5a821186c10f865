#pragma once

#include <QString>
#include <QWidget>

class QSvgRenderer;

// The dark band at the top of the window: the program picture and the title
// in white bold italic serif letters. Painted from vectors, so it is sharp at
// every screen scale.
class THeaderBand final : public QWidget {
  Q_OBJECT
 public:
  THeaderBand(const QString& picturePath, const QString& title, QWidget* parent = nullptr);

  QString Title() const { return TitleText; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static constexpr int BandHeight = 41;
  static constexpr int PictureSize = 33;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSvgRenderer* Picture;
  QString TitleText;
  QFont TitleFont;
};
