#pragma once

#include <QDialog>
#include <QString>

class QGroupBox;
class QLineEdit;
class QRadioButton;

// The mask dialog: which files of a newly added folder a task takes, all of
// them or those matching comma-separated masks.
class TForm3 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm3(QWidget* parent = nullptr);

  // Every opening starts afresh: the folder in the frame caption, "*.*" in
  // the disabled masks field, "Включать все файлы" chosen.
  void Prepare(const QString& folderPath);
  // The folder's mask text once the dialog was accepted: "*.*" for all files,
  // else the masks field as typed.
  QString MaskText() const;

 private:
  void UpdateMasksField();

  QGroupBox* Frame;
  QRadioButton* AllFiles;
  QRadioButton* ByMask;
  QLineEdit* Masks;
};
