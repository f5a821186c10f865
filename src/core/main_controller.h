#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

#include "core/controller_parts.h"
#include "core/event_log.h"
#include "core/main_view.h"
#include "core/restore_service.h"
#include "core/run_queue.h"
#include "core/server_trust.h"
#include "core/task_rows.h"
#include "platform/clock.h"
#include "store/app_settings.h"
#include "store/task_store.h"

// Where the controller keeps its files.
struct TAppPaths {
  QString DataFolder;  // ends with "/"
  QString BaseDat() const { return DataFolder + QStringLiteral("Base.dat"); }
  QString SettingsIni() const { return DataFolder + QStringLiteral("settings.ini"); }
  QString LogTxt() const { return DataFolder + QStringLiteral("Log.txt"); }
};

// All run-time state of the program and the operations on it. Plain logic:
// it reaches the window only through IMainView.
class TMainController {
 public:
  TMainController(IMainView& view, const IClock& clock, TAppPaths paths);

  // Collaborators from libraries that build on the core; set once by the
  // composition root (tests may leave them unset).
  void SetScheduler(ITickHandler* scheduler) { Scheduler = scheduler; }
  void SetRunner(IBackupRunner* runner) { Runner = runner; }
  IBackupRunner* BackupRunner() const { return Runner; }
  void SetServerTrust(IServerTrust* trust) { Trust = trust; }
  IServerTrust* ServerTrust() const { return Trust; }
  void SetRestoreService(IRestoreService* service) { Restorer = service; }
  IRestoreService* RestoreService() const { return Restorer; }
  // The one queue every run takes its turn in.
  TRunQueue& Runs() { return RunQueue; }

  // Start-up steps after the single-instance check: recorders (already in
  // `Recorders`), task list, settings, log, temporary folder, start line.
  void Start();
  // The hide-at-start timer fired: hide to the tray when "Hide" is on.
  void HideAtStart();

  void ReloadTaskList();
  // A run of the task failed: its row reads "Ошибка" until the task runs
  // again or is edited. Base.dat keeps its own words.
  void MarkRunFailed(const QString& name);
  void ForgetRunFailure(const QString& name);
  bool RunFailed(const QString& name) const { return FailedTasks.contains(name); }
  void ShowTaskFiles();
  // A click on task row `row`.
  void SelectRow(int row);
  void DeleteSelectedTask();
  void NewTask();
  void EditSelectedTask();
  // Runs the selected task at once, whatever its schedule; while a run is
  // under way the task waits for it instead.
  void RunSelectedNow();
  void Tick();
  void ToggleToolbar();
  void ToggleLogPanel();
  void ToggleWindow();
  void HideToTray();
  // A later start of the program asked for the window: it comes out of the
  // tray or the taskbar, restored, in front of the others.
  void BringWindowForward();
  // The program is closing (window closed, "Выход", SIGTERM): nothing new
  // starts, a run under way stops at its next check, and the settings and
  // the log are saved - at once, or by FinishShutdown once that run has
  // written its last line.
  void Shutdown();
  // Saves settings.ini and Log.txt, once; the composition root calls it when
  // the event loop has ended.
  void FinishShutdown();

  // Settings: read settings.ini (and the autostart entry), apply the panels.
  void LoadSettings();
  // Write settings.ini, then Log.txt when log saving is on.
  void SaveSettings();
  // With log saving on, Log.txt is written when a run ends and, while lines
  // are added, at the latest a minute after the first line not yet saved: a
  // crash loses a minute of the log, not the whole session.
  void SaveLogNow();
  void SaveLogIfDue();

  // Texts of the current clock reading.
  QString TodayText() const;  // "dd.MM.yyyy"
  QString TimeText() const;   // "hh:mm:ss"
  static int WeekdayOf(const QDate& date);  // Monday = 1 ... Sunday = 7

  // Stores over Base.dat share what this controller last read or wrote.
  TTaskStore Store() const { return TTaskStore(Paths.BaseDat(), &BaseCache); }
  const TAppPaths& AppPaths() const { return Paths; }
  IMainView& View() { return MainView; }
  const IClock& Clock() const { return AppClock; }

  // State shared with the scheduler, the runner and the window.
  QVector<TTaskRow> TaskRows;
  int SelectedRow = -1;
  QVector<TFileRow> FileRows;
  QStringList WaitList;
  QString CurrentTaskName;
  int Weekday = 1;
  bool Busy = false;
  // Set by Shutdown; never cleared.
  bool ShuttingDown = false;
  bool WindowHidden = false;
  QStringList Recorders;
  TAppSettings Settings;
  TEventLog Log;

 private:
  // One log line for a task the stored format cannot list.
  void ReportOddTask(const QString& name);
  void LogChanged();

  IMainView& MainView;
  const IClock& AppClock;
  TAppPaths Paths;
  ITickHandler* Scheduler = nullptr;
  IBackupRunner* Runner = nullptr;
  IServerTrust* Trust = nullptr;
  IRestoreService* Restorer = nullptr;
  TRunQueue RunQueue{*this};
  QSet<QString> ReportedOddTasks;
  QSet<QString> FailedTasks;
  mutable TTaskStoreCache BaseCache;
  bool ShutdownSaved = false;
  // Log.txt is written only once start-up has read what it held.
  bool LogFileRead = false;
  // When the first line not yet in Log.txt was added; none when all are.
  std::optional<QDateTime> LogUnsavedSince;
  bool LogSaveFailed = false;  // said once, until a save succeeds
};
