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
#include "fixed_clock.h"
#include "quiet_view.h"
#include "ui/dialog_prompts.h"

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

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
  QStringList ChooserStarts;     // what each chooser's field held when it opened
  QList<QUrl> Opened;
  bool DesktopOpens = true;      // whether the desktop has a program for what is opened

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
