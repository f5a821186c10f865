#pragma once

#include <QDate>
#include <QString>

#include "store/backup_task.h"

// Who asked for a run: the schedule, or the user ("Выполнить сейчас!"). A run
// the user started has someone at the screen to answer a question.
enum class TRunOrigin { Scheduled, User };

// What a run does with its task. Every kind takes its turn in the one run
// queue: runs of the same task share its archive, and the window shows one
// run's progress at a time.
enum class TRunKind { Backup, Restore };

// One run as it is asked for and handed over.
struct TRunRequest {
  TRunKind Kind = TRunKind::Backup;
  QString TaskName;
  TDestinationKind Destination = TDestinationKind::Folder;
  TRunOrigin Origin = TRunOrigin::Scheduled;
  // A disc task's recorder number as stored ("PrivodName"), read by the
  // queue when the run starts.
  QString Recorder;
  // The day whose scheduled run this is when it is not the day it runs (a
  // time of yesterday seen after midnight, a run caught up at start-up): it
  // is recorded as that day's, and the day it runs keeps its own.
  QDate DueDay;

  bool operator==(const TRunRequest&) const = default;
};
