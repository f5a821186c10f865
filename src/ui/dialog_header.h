#pragma once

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
  // `iconName` is a picture of dialog_icons/.
  void SetPicture(const QString& iconName);

 private:
  QLabel* Picture;
  QLabel* Title;
};
