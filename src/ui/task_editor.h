#pragma once

#include <QDialog>
#include <QString>

#include "store/backup_task.h"
#include "ui/dialog_prompts.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QTreeWidget;
class TDialogHeader;
class TForm3;
class TMainController;

// The task editor: creates a task or changes one, then writes it to
// Base.dat and reloads the task list. Every opening fills every field.
class TForm2 : public QDialog {
  Q_OBJECT
 public:
  TForm2(TMainController& controller, TDialogPrompts prompts, QWidget* parent = nullptr);

  // Fills the fields for a new task.
  void PrepareCreate();
  // Fills the fields from the stored task `taskName`; false (and nothing to
  // show) when the task cannot be read.
  bool PrepareEdit(const QString& taskName);

  bool EditMode() const { return Editing; }
  // The task as the fields describe it now.
  TBackupTask TaskFromFields() const;

 private:
  QWidget* BuildNameGroup();
  QWidget* BuildKindGroup();
  QWidget* BuildScheduleGroup();
  QWidget* BuildEntriesGroup();
  QWidget* BuildArchiveGroup();
  QWidget* BuildDestinationGroup();

  void FillRecorders();
  void ShowKindControls(int kind);
  void OnKindClicked(int kind);
  void AddFolder();
  void AddFiles();
  void RemoveSelectedEntries();
  void ChooseDestinationFolder();
  // The version options apply to a folder destination only.
  void ShowVersionOptionsFor(int destination);
  void AppendEntry(const QString& path, const QString& mask, bool isFolder);
  // The four checks and the new-name rules; shows the first failure.
  bool FieldsAreValid();
  // A once task whose moment has passed never runs: the user is asked
  // whether to save it all the same.
  bool OnceMomentAccepted();
  void Submit();

  TMainController& Controller;
  TDialogPrompts Prompts;
  bool Editing = false;
  // The stored password this user cannot open, kept while none is typed.
  QString KeptSealedPassword;

  TDialogHeader* Header = nullptr;
  QLineEdit* NameField = nullptr;
  QButtonGroup* Kinds = nullptr;
  QLabel* SchedulePrompt = nullptr;
  QDateEdit* DateField = nullptr;
  QComboBox* WeekdayList = nullptr;
  QComboBox* MonthDayList = nullptr;
  QTimeEdit* TimeField = nullptr;
  QTreeWidget* Entries = nullptr;
  QComboBox* LevelList = nullptr;
  QComboBox* EncryptionList = nullptr;  // AES-256 first, then ZIP 2.0
  QLineEdit* PasswordField = nullptr;
  QCheckBox* IncrementalBox = nullptr;
  QLabel* KeepVersionsLabel = nullptr;
  QSpinBox* KeepVersionsBox = nullptr;
  QButtonGroup* Destinations = nullptr;
  QLineEdit* FolderField = nullptr;
  QComboBox* RecorderList = nullptr;
  QPushButton* AddButton = nullptr;
  QPushButton* SaveButton = nullptr;
  TForm3* MaskDialog = nullptr;
};
