#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVector>
#include <memory>
#include <ostream>

#include "core/main_controller.h"
#include "core/main_view.h"
#include "platform/clock.h"
#include "ui/dialog_prompts.h"

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// The window as the dialogs' controller sees it: nothing to draw.
class TQuietView final : public IMainView {
 public:
  void RefreshTaskList() override {}
  void RefreshFileList() override {}
  void RefreshLog() override {}
  void SelectTaskRow(int) override {}
  void SelectFileRow(int) override {}
  void ShowWarning(const QString&, const QString&) override {}
  bool AskQuestion(const QString&, const QString&) override { return false; }
  TFailureAnswer AskFailure(const QString&, const QString&) override {
    return TFailureAnswer::Abort;
  }
  void HideMainWindow() override {}
  void ShowMainWindow() override {}
  void ApplyPanels(bool, bool) override {}
  void ShowBalloon(const QString&, const QString&, int) override {}
  void HideBalloon() override {}
  void ShowProgress(bool) override {}
  void SetProgress(qint64, qint64) override {}
  void OpenTaskEditor(bool, const QString&) override {}
};

class TFixedClock final : public IClock {
 public:
  explicit TFixedClock(QDateTime now) : Time(std::move(now)) {}
  QDateTime Now() const override { return Time; }
  QDateTime Time;
};

// Scripted answers for the dialogs' boxes and choosers, and a record of
// what they were asked.
struct TPromptScript {
  struct TBox {
    QString Kind;  // "warning", "error", "information" or "question"
    QString Title;
    QString Text;
  };
  QVector<TBox> Boxes;
  bool QuestionAnswer = false;

  QStringList FolderAnswers;     // one per folder chooser, in order; "" = cancel
  QList<QStringList> FilesAnswers;
  QStringList FileAnswers;
  QStringList ChooserTitles;     // every chooser's title, in order
  QStringList ChooserFilters;
  QList<QUrl> Opened;

  TDialogPrompts Prompts();
};

// A controller over a fresh data folder, as the dialogs use it.
class TDialogWorld {
 public:
  TDialogWorld();

  QString Folder() const;  // ends with "/"
  QString BaseDatText() const;  // the plain text of Base.dat ("" when missing)
  bool BaseDatExists() const;
  // Writes a task straight into Base.dat and reloads the controller's lists.
  void StoreTask(const TBackupTask& task);

  QTemporaryDir Home;
  TQuietView View;
  TFixedClock Clock{QDateTime(QDate(2026, 12, 14), QTime(9, 41, 27))};
  std::unique_ptr<TMainController> Controller;
  TPromptScript Script;
};

// Ends any modal dialog still open after two seconds, as a failure: a test
// that forgot to answer one would otherwise wait forever.
class TModalWatchdog {
 public:
  TModalWatchdog();
  ~TModalWatchdog();

 private:
  std::unique_ptr<QTimer> Timer;
};

// A minimal valid task for StoreTask.
TBackupTask SampleTask(const QString& name, int type);
