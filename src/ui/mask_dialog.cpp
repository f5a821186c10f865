/*
 * Builds a fixed-size dialog that asks whether a folder contributes all of its files or only those
 * matching typed masks. The constructor places two radio buttons, a label and the masks field in a
 * group box, with OK and Cancel below. Prepare must run before each showing to reset the choice
 * and the caption, and MaskText reads the answer once the dialog is accepted. UpdateMasksField
 * enables the field only while the mask option is chosen.
 */
#include "ui/mask_dialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// MaskText returns this for the all-files choice, and each Prepare puts it back into the field.
const QString AllFilesMask = QStringLiteral("*.*");
}  // namespace

TForm3::TForm3(QWidget* parent)
    : QDialog(parent),
      Frame(new QGroupBox(this)),
      AllFiles(new QRadioButton(QStringLiteral("Включать все файлы"), Frame)),
      ByMask(new QRadioButton(QStringLiteral("Включать файлы по маске"), Frame)),
      Masks(new QLineEdit(Frame)) {
  setWindowTitle(QStringLiteral("Маски файлов"));
  setFixedSize(279, 151);

  Frame->setObjectName(QStringLiteral("FolderFrame"));
  AllFiles->setObjectName(QStringLiteral("AllFilesOption"));
  ByMask->setObjectName(QStringLiteral("MaskOption"));
  Masks->setObjectName(QStringLiteral("MasksField"));
  auto* masksLabel = new QLabel(QStringLiteral("Маски файлов через запятую"), Frame);
  masksLabel->setObjectName(QStringLiteral("MasksLabel"));
  masksLabel->setBuddy(Masks);

  auto* frameLayout = new QVBoxLayout(Frame);
  frameLayout->setContentsMargins(8, 4, 8, 6);
  frameLayout->setSpacing(2);
  frameLayout->addWidget(AllFiles);
  frameLayout->addWidget(ByMask);
  frameLayout->addWidget(masksLabel);
  frameLayout->addWidget(Masks);

  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  auto* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
  ok->setObjectName(QStringLiteral("OkButton"));
  cancel->setObjectName(QStringLiteral("CancelButton"));
  ok->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 6);
  layout->setSpacing(4);
  layout->addWidget(Frame);
  layout->addWidget(buttons);

  // Both radio buttons share the group box as parent, so they are exclusive. A switch toggles
  // both, and UpdateMasksField runs twice with the same result.
  connect(AllFiles, &QRadioButton::toggled, this, &TForm3::UpdateMasksField);
  connect(ByMask, &QRadioButton::toggled, this, &TForm3::UpdateMasksField);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TForm3::Prepare(const QString& folderPath) {
  const QString caption = QStringLiteral("Папка [") + folderPath + QStringLiteral("]");
  // A long path is shortened in the middle so both brackets stay in sight;
  // the whole caption stays available as the frame's tool tip.
  const int room = width() - 40;
  // With the fixed width of 279 the title gets 239 pixels, and a longer caption loses characters
  // from its middle.
  Frame->setTitle(Frame->fontMetrics().elidedText(caption, Qt::ElideMiddle, room));
  Frame->setToolTip(caption);
  AllFiles->setChecked(true);
  Masks->setText(AllFilesMask);
  // Called directly because setChecked emits no toggled signal when the option is already chosen.
  // Without this call the field would keep the state the last opening left it in.
  UpdateMasksField();
  AllFiles->setFocus();
}

// Whatever was typed in the field is ignored while the all-files option is chosen.
QString TForm3::MaskText() const { return AllFiles->isChecked() ? AllFilesMask : Masks->text(); }

void TForm3::UpdateMasksField() { Masks->setEnabled(ByMask->isChecked()); }
