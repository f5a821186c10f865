#pragma once

#include <QStringList>

// The pieces the controller hands work to. They live in libraries that build
// on the core (schedule, run), so the core knows them only by these interfaces;
// the program's composition root connects them.

// The one-second tick.
class ITickHandler {
 public:
  virtual ~ITickHandler() = default;
  virtual void Tick() = 0;
};

// The backup runner: run-now, and the builds the start steps hand over to.
class IBackupRunner {
 public:
  virtual ~IBackupRunner() = default;
  virtual void RunSelectedNow() = 0;
  // Folder destination: build into the task's folder and complete.
  virtual void RunFolderBackup() = 0;
  // Disc or FTP destination: build in the temporary folder, then deliver.
  virtual void BuildForDelivery() = 0;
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
