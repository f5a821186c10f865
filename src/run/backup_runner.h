#pragma once

#include <QDate>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "archive/za_events.h"
#include "archive/za_types.h"
#include "core/controller_parts.h"
#include "platform/file_remover.h"
#include "remote/remote_server.h"
#include "remote/transfer_events.h"
#include "remote/transfer_result.h"
#include "run/run_progress.h"

namespace arkwell::archive {
class Tmyclass;
}
namespace arkwell::disc {
class TDiscBurner;
}
class TMainController;
class TNotifier;
class TCryptMemIniFile;
struct TBackupTask;

// Turns a task into its ZIP archive and delivers it: the folder build, the
// delivery build for disc and FTP destinations, the upload, marking the task
// done and the end notifications. It carries out the request the run queue
// hands over and knows neither the queue nor who asked. Everything runs on
// the user-interface thread; events are handed on while a run works, so the
// window stays usable.
//
// A run keeps the name of its task from its start to its end: a click on
// another task row during the run changes the controller's current task,
// never the task the run completes.
class TBackupRunner final : public IBackupRunner, private arkwell::remote::ITransferEvents {
 public:
  TBackupRunner(TMainController& controller, TNotifier& notifier);
  ~TBackupRunner() override;
  TBackupRunner(const TBackupRunner&) = delete;
  TBackupRunner& operator=(const TBackupRunner&) = delete;

  // Folder destination: builds the archive into the task's folder, then
  // completes the run.
  void RunFolderBackup(const TRunRequest& run) override;
  // Disc or FTP destination: builds the archive in the temporary folder, then
  // hands it to the delivery chosen by the task's "TypeOutput".
  void BuildForDelivery(const TRunRequest& run) override;

  // Records the run's task as done, in a fresh read of Base.dat and in its
  // task row. A task deleted during its run is not written back.
  void MarkTaskDone();

  // The program's one burner, for the whole run of the program; set once by
  // the composition root before InitRecorders (tests may leave it unset: no
  // recorders then).
  void SetDiscBurner(arkwell::disc::TDiscBurner* burner);
  // Start-up: initialises the burner and fills the controller's recorder list.
  void InitRecorders();
  // The display names of the burner's recorders, in index order.
  QStringList RecorderNames() const override;
  bool DiscBurnRunning() const override;
  void FinishDiscBurn(bool stopWriting, int limitMs) override;

  // True from the start of a build until its run has ended.
  bool RunUnderWay() const override { return Running; }
  // The task of the run under way ("" between runs).
  const QString& RunTaskName() const { return RunTask; }

  // The waits before the retries of a dropped upload (5, 15 and 45 s unless
  // set; tests shorten them).
  void SetUploadRetryWaits(std::vector<std::chrono::milliseconds> waits) { RetryWaits = std::move(waits); }

 private:
  enum class TBuildKind { Folder, Delivery };

  // Build (archive_build.cpp).
  bool BeginRun(const TRunRequest& run);
  // Builds the run's archive; on failure logs why and returns false. `doc`
  // receives the copy of Base.dat the build read.
  bool BuildArchive(TBuildKind kind, TCryptMemIniFile& doc);
  void BuildFailed(TBuildKind kind, const QString& reason);
  // Adds the task's entries; false when the user aborted the build.
  bool AddEntries(arkwell::archive::Tmyclass& zip, const TBackupTask& task, TBuildKind kind);
  // The writer's failure hook. A scheduled run asks nobody: a file that
  // fails is left out, and a full disk fails the run. A run the user started
  // asks, one box at a time, until "Пропустить все" leaves out every later
  // failing file of the run.
  arkwell::archive::TZAAction SettleFileFailure(const arkwell::archive::TZABaseArchiver& zip,
                                                const std::string& fileName,
                                                arkwell::archive::TZAProcessOperation op,
                                                int nativeError, const std::string& message);
  // The writer left a file (or a folder it may not list) out: count and log it.
  void FileLeftOut(const arkwell::archive::TZASkippedFile& file);
  // The line that ends a build: " успешно создан!", or how many files it left out.
  QString BuiltLine() const;
  // The lines an incremental build logs before that one.
  void AnnounceIncrementalSummary();

  // Earlier versions (version_keeping.cpp).
  // Sets the writer up to keep what this run replaces in a version archive
  // named after the run's start; false (and the run failed) when the
  // versions' folder cannot be made.
  bool PrepareVersionArchive(arkwell::archive::Tmyclass& zip, const TBackupTask& task, TBuildKind kind);
  // Whether the build looks like files encrypted by malware: most entries
  // replaced with data that does not compress where the old data did.
  void WeighReplacedData(const arkwell::archive::TZAUpdateReport& report);
  // After a successful run: version archives older than the task keeps them
  // go, one log line each; the newest always stays.
  void RemoveExpiredVersions();
  void ShowRunFiles(const TBackupTask& task);
  void SetFileRowStatus(int row, const QString& status, bool select);
  // The writer's progress: hands events on now and then, and cancels the
  // file being added when the program is closing.
  void HandEventsOnDuringBuild(bool& cancel);
  // The writer's share of the transaction under way, as a share of the
  // whole build: each AddFiles call is one transaction of the build.
  void ShowBuildProgress(double transactionPercent);
  static int TransactionsOf(const TBackupTask& task);
  // The line of a run the closing program stopped.
  void InterruptedByShutdown();

  // Delivery and completion (completion.cpp).
  void CompleteFolderRun();
  // Returns true when the delivery goes on after this call returns.
  bool DeliverArchive(const TCryptMemIniFile& buildDoc);
  void SelectRunTaskRow();
  void EndRun();
  int FindTaskRow(const QString& name) const;
  void Announce(const QString& message);

  // FTP upload (ftp_delivery.cpp).
  void UploadArchive();
  void LoggedIn() override;
  void FolderEntered() override;
  void WorkBegin(std::int64_t total) override;
  void Work(std::int64_t sent) override;
  bool StopRequested() override;
  void Retrying(int attempt, int attempts, std::chrono::milliseconds wait,
                const arkwell::remote::TTransferResult& failure) override;
  bool WaitBeforeRetry(std::chrono::milliseconds wait) override;
  void FtpWorkEnd(const arkwell::remote::TTransferResult& result);
  void ReportUploadFailure(const arkwell::remote::TTransferResult& result);

  // The end notifications of a run that has done its work.
  void NotifyEnd();
  // A run that ends without them failed: its notice, and its row says so.
  void NotifyFailure();

  // Disc delivery hand-over (disc_delivery.cpp). Returns true when writing
  // has started and the run ends later, with the recorder's report.
  bool StartDiscDelivery();
  void RefillRecorders();
  void tmrWriteTimer();
  void CDWriteDone(bool WriteFailed);
  void ReportBurnFailure();

  TMainController& Controller;
  TNotifier& Notifier;

  bool Running = false;
  QString RunTask;        // the task the run started with
  QString StatusBeforeRun;  // its row's status when the run began
  TDestinationKind RunOutput = TDestinationKind::Folder;  // its destination kind
  QString RunRecorder;    // a disc run's recorder number, as stored
  TRunOrigin RunOrigin = TRunOrigin::Scheduled;  // a run-now has someone there to answer
  QDate RunDueDay;        // the day the run is recorded for; null: the day it ends
  bool EndNotified = false;   // the run did its work and said so
  qsizetype RunLogStart = 0;  // its first line in the event log
  QString RunArchive;     // where its archive was built
  QString UploadFolder;   // the server folder of the upload under way
  int LeftOutFiles = 0;   // files this run's build left out
  qsizetype MissingSources = 0;  // entries whose path was not there
  bool RunIncremental = false;  // the build carried unchanged files over
  qint64 UnchangedFiles = 0;    // files and folders it carried over
  int RunKeepDays = 0;          // days the run's task keeps version archives; 0: none
  QString GuardWarning;         // the malware warning of this run ("Внимание: ..."), if any
  bool AbortRequested = false;  // Abort was the answer to a failure prompt
  QString AbortLine;            // the log line that ends the aborted run
  QString PromptReason;         // why the file the prompt let go failed
  bool SkipAllFailures = false;  // "Пропустить все": later failing files go without a box
  std::vector<std::chrono::milliseconds> RetryWaits = arkwell::remote::TUploadOptions().RetryWaits;
  qint64 ProgressTotal = 0;
  TRunProgress RunProgress{Controller};
  int BuildSteps = 1;      // transactions the build makes
  int BuildStepsDone = 0;  // transactions it has finished
  static constexpr qint64 PumpIntervalMs = 4;
  QElapsedTimer SincePump;
  arkwell::disc::TDiscBurner* Burner = nullptr;
  // Temporary archives go at once; their space is freed off the window's thread.
  TFileRemover Remover;
  QTimer WriteTimer;  // the progress poll while a burn runs
  // The burn's "Прогресс -> " line in the event log, which the poll rewrites
  // even when other lines have been logged after it.
  qsizetype ProgressLine = -1;
  bool DiscWriting = false;  // from StartBurn until the write-done event  // since events were last handed on during a transfer
};
