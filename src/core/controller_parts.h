#pragma once

#include <QStringList>

#include "core/run_request.h"

// The pieces the controller hands work to. They live in libraries that build
// on the core (schedule, run, notify), so the core knows them only by these
// interfaces; the program's composition root connects them.

// The one-second tick.
class ITickHandler {
 public:
  virtual ~ITickHandler() = default;
  virtual void Tick() = 0;
};

// The backup runner: the builds the run queue hands a backup over to. It
// carries out the request it is given and knows nothing of who asked.
class IBackupRunner {
 public:
  virtual ~IBackupRunner() = default;
  // Folder destination: build into the task's folder and complete.
  virtual void RunFolderBackup(const TRunRequest& run) = 0;
  // Disc or server destination: build in the temporary folder, then deliver.
  virtual void BuildForDelivery(const TRunRequest& run) = 0;
  // The recorders' display names as the burner lists them now.
  virtual QStringList RecorderNames() const { return {}; }
  // A disc is being written: closing the program now would cut the burn off.
  virtual bool DiscBurnRunning() const { return false; }
  // Hands events on until the burn has ended, at most `limitMs` (negative: no
  // limit). With `stopWriting` the writer stops at its next block and closes
  // the disc with what it has written.
  virtual void FinishDiscBurn(bool /*stopWriting*/, int /*limitMs*/) {}
  // True from the start of a build until its run has ended (a disc run:
  // until the recorder has reported). When the program closes meanwhile,
  // the run stops and the settings are saved after it.
  virtual bool RunUnderWay() const { return false; }
};

// Carries out a run of a kind other than a backup (a restore) when its turn
// in the run queue has come. A run that goes on after Execute returns keeps
// the controller's Busy set until it ends, so nothing else starts meanwhile.
class IRunExecutor {
 public:
  virtual ~IRunExecutor() = default;
  virtual void Execute(const TRunRequest& run) = 0;
};

// The start notifications of a backup (sound and balloon), given before it
// is handed over.
class IRunAnnouncer {
 public:
  virtual ~IRunAnnouncer() = default;
  virtual void NotifyStart(const QString& name) = 0;
};
