#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "core/main_controller.h"
#include "notify/notifier.h"
#include "run/backup_runner.h"
#include "fixed_clock.h"
#include "recording_view.h"
#include "schedule/scheduler.h"
#include "store/app_settings.h"
#include "store/backup_task.h"

// The whole program minus its window: a controller over a temporary data
// folder, the real scheduler and notifier (balloons on and not held, so the
// end notice can be seen; sound and e-mail off) and the runner under test.
class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Paths inside the test's folder.
  QString Path(const QString& relative) const { return Work.path() + QLatin1Char('/') + relative; }
  QString DataFolder() const { return Path(QStringLiteral("data/")); }

  // settings.ini: `change` edits the defaults of every test first.
  void WriteSettings(const std::function<void(TAppSettings&)>& change = {});
  // A task with one entry per (path, mask text) pair.
  static TBackupTask Task(const QString& name, int typeOutput, const QStringList& files,
                          const QStringList& masks, const QString& outPutDir = QString());
  void AddTask(const TBackupTask& task);
  // Reloads the lists, selects the task's row and runs it now.
  void RunNow(const QString& name);
  int RowOf(const QString& name) const;

  // The log's messages without their date-and-time stamps.
  QStringList LogMessages() const;
  // The messages of the last run: from its start line on.
  QStringList RunMessages() const;
  // A file with `content`; folders are made as needed.
  void MakeFile(const QString& relative, const QByteArray& content);
  // The raw text of Base.dat, unscrambled.
  QString BaseDatText() const;
  // Files the search of the next folder build finds but that are gone when
  // the first file's data is read: the build hands events on for the first
  // time there. (As root every file can be read; a file gone since the
  // search is the failure a run meets as every user.) The entry must have
  // no masks, so that no events are handed on between the entry's start
  // and its search.
  void VanishWhenTheBuildStarts(const QStringList& paths);

  QTemporaryDir Work;
  TFixedClock Clock{QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0))};
  TRecordingView View;
  std::unique_ptr<TMainController> Controller;
  std::unique_ptr<TNotifier> Notifier;
  std::unique_ptr<TScheduler> Scheduler;
  std::unique_ptr<TBackupRunner> Runner;
};
