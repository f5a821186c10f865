#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "core/restore_service.h"
#include "ui/dialog_prompts.h"

class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class TArchiveTree;
class TMainController;

// "Восстановление файлов": picks a task's archive (or any archive opened by
// hand), shows its folders and files to check, and restores the checked ones
// into their original folders or into a chosen folder. Not modal: the main
// window stays usable, also while a restore runs. The window only shows and
// asks; where the archive lies, the download and the restore run are the
// restore service's.
class TRestoreWindow final : public QDialog {
  Q_OBJECT
 public:
  TRestoreWindow(TMainController& controller, IRestoreService& service, TDialogPrompts prompts,
                 QWidget* parent = nullptr);
  ~TRestoreWindow() override;

  // Shows the window with the task list read again and `taskName` chosen
  // (the first task when it is not one).
  void Open(const QString& taskName);

  // The password of an archive opened by hand whose entries are encrypted;
  // empty when the user cancelled. Tests answer it themselves.
  std::function<QString(QWidget* parent)> AskPassword;
  // "Спрашивать": may the existing file `path` be replaced?
  std::function<TOverwriteReply(QWidget* parent, const QString& path)> AskOverwrite;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildLayout();
  void ChooseTask(int index);
  void OpenArchiveByHand();
  // `path`'s entries; `taskName` empty for an archive opened by hand. A
  // local archive with earlier versions beside it offers them to choose.
  void ShowArchive(const QString& path, const QString& title, const QString& taskName, bool local);
  // Downloads `archiveName` of a server task (empty: lists the task's
  // archives on the server first and fetches its current one), then shows it.
  void FetchFromServer(const QString& task, const QString& archiveName);
  // Fills "Состояние на:" with a server task's archives: the current one as
  // its last run, each kept one as the moment it was made.
  void ShowServerStates(const QList<TServerArchive>& archives);
  void ChooseServerArchive(const QString& name);
  // Fills "Состояние на:" with `path`'s restore points, or hides it.
  void ShowStates(const QString& path);
  // Shows the state the user chose in "Состояние на:".
  void ChooseState(int index);
  void ForgetArchive();
  void ShowCheckedTotals();
  void StartRestore();
  void RestoreFinished();
  void SetStatus(const QString& text);
  void AddLine(const QString& line);
  void UpdateButtons();

  TMainController& Controller;
  IRestoreService& Service;
  TDialogPrompts Prompts;

  QComboBox* TaskChoice = nullptr;
  QPushButton* OpenArchiveButton = nullptr;
  QLabel* Status = nullptr;
  // Above the tree: which saved state of the archive the tree shows, for
  // archives that keep earlier versions of their files.
  QHBoxLayout* StateRow = nullptr;
  QLabel* StateLabel = nullptr;
  QComboBox* StateChoice = nullptr;
  QLineEdit* FindField = nullptr;
  QTimer* FindDelay = nullptr;
  TArchiveTree* Tree = nullptr;
  QLabel* CheckedTotals = nullptr;
  QRadioButton* ToOriginal = nullptr;
  QRadioButton* ToFolder = nullptr;
  QLineEdit* FolderField = nullptr;
  QPushButton* BrowseButton = nullptr;
  QComboBox* OverwriteChoice = nullptr;
  QPlainTextEdit* Lines = nullptr;
  QProgressBar* Progress = nullptr;
  QPushButton* RestoreButton = nullptr;
  QPushButton* CancelButton = nullptr;

  // The archive the tree shows.
  QString ArchivePath;
  QString ArchiveTitle;
  QString ArchiveTask;
  QString ArchivePassword;
  // The restore point the tree shows; 0 for the archive as it is.
  qint64 ArchiveAsOf = 0;
  // A server task's archive downloaded for this window; removed when the
  // window moves on or closes.
  QString Fetched;
  // The server task whose archives "Состояние на:" lists; empty otherwise.
  QString ServerTask;
  // Counts the archives asked for: a download that ends after the user
  // moved on is dropped.
  int Generation = 0;
  bool Fetching = false;
  bool Restoring = false;
};
