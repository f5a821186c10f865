#pragma once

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
};
