#pragma once

#include "ui/app_icons.h"

#include <QFrame>
#include <QString>

class QLabel;

// The dark band at the top of a dialog: a picture and a white bold italic
// heading.
class TDialogHeader : public QFrame {
  Q_OBJECT
 public:
  explicit TDialogHeader(QWidget* parent = nullptr);

  void SetHeading(const QString& text);
  QString Heading() const;
  void SetPicture(TAppIcon picture);

 private:
  QLabel* Picture;
  QLabel* Title;
};
