#include "core/main_controller.h"

#include <QFileInfo>
#include <algorithm>
#include <exception>

#include "platform/data_folder.h"
#include "platform/temp_folder.h"
#include "platform/event_pump.h"

namespace {

const QString AppTitle = QStringLiteral("Arkwell");

// The stored time key of each schedule kind, as the task list shows it.
QString TimeKeyOf(TScheduleKind kind) {
  switch (kind) {
    case TScheduleKind::Once: return QStringLiteral("Time");
    case TScheduleKind::Daily: return QStringLiteral("EveryDay");
    case TScheduleKind::Weekly: return QStringLiteral("TimeWeek");
    case TScheduleKind::Monthly: return QStringLiteral("TimeMonth");
  }
  return QString();
}

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// "Count" of an entry section. A damaged value must not send a loop through
// billions of keys: a section cannot list more entries than it has lines.
int EntryCount(const TCryptMemIniFile& doc, const QString& section) {
  const int count = doc.ReadInteger(section, QStringLiteral("Count"), 0);
  return std::clamp(count, 0, static_cast<int>(doc.ReadSectionLines(section).size()));
}

// A task whose name holds "Files" or "Mask" (written by hand or by an older
// version) reads as an entry or mask section; its "Type" key gives it away.
bool IsOddTaskSection(const TCryptMemIniFile& doc, const QString& section) {
  return !TTaskStore::IsTaskSection(section) &&
         !doc.ReadString(section, QStringLiteral("Type"), QString()).isEmpty();
}

}  // namespace

TMainController::TMainController(IMainView& view, const IClock& clock, TAppPaths paths)
    : Log(clock), MainView(view), AppClock(clock), Paths(std::move(paths)) {
  Log.OnChange = [this] { LogChanged(); };
}

void TMainController::LogChanged() {
  MainView.RefreshLog();
  if (!LogUnsavedSince.has_value()) LogUnsavedSince = AppClock.Now();
  SaveLogIfDue();
}

void TMainController::SaveLogIfDue() {
  if (!LogUnsavedSince.has_value()) return;
  constexpr qint64 SaveIntervalSeconds = 60;
  const QDateTime now = AppClock.Now();
  // A clock set back does not hold the log back.
  const qint64 waited = LogUnsavedSince->secsTo(now);
  if (waited >= 0 && waited < SaveIntervalSeconds) return;
  SaveLogNow();
}

void TMainController::SaveLogNow() {
  if (!LogFileRead || !Settings.LogSave) return;
  LogUnsavedSince.reset();
  if (Log.SaveToFile(Paths.LogTxt())) {
    LogSaveFailed = false;
    return;
  }
  // One line says it; the next save that works writes it too.
  if (!LogSaveFailed) {
    LogSaveFailed = true;
    Log.Add(QStringLiteral(" -> Не удалось сохранить журнал в файл Log.txt"));
  }
}

QString TMainController::TodayText() const {
  return AppClock.Now().date().toString(QStringLiteral("dd.MM.yyyy"));
}

QString TMainController::TimeText() const {
  return AppClock.Now().time().toString(QStringLiteral("hh:mm:ss"));
}

int TMainController::WeekdayOf(const QDate& date) { return date.dayOfWeek(); }

void TMainController::Start() {
  try {
    ReloadTaskList();
    LoadSettings();
    if (Settings.LogSave && QFileInfo::exists(Paths.LogTxt())) {
      // An unreadable file leaves the log empty; start-up goes on.
      Log.LoadFromFile(Paths.LogTxt());
    }
    LogFileRead = true;
    if (Settings.TempDir.isEmpty()) Settings.TempDir = PrivateTempFolder();
    Log.Add(QStringLiteral(" -> Программа запущена"));
  } catch (const std::exception&) {
    // Start-up goes on with whatever was loaded.
  }
}

void TMainController::HideAtStart() {
  if (!Settings.Hide) return;
  WindowHidden = true;
  MainView.HideMainWindow();
}

void TMainController::ReloadTaskList() {
  Weekday = WeekdayOf(AppClock.Now().date());
  const QString today = TodayText();
  TaskRows.clear();
  FileRows.clear();
  WaitList.clear();
  SelectedRow = -1;

  // Rows are built locally and published at the end, so the models are never
  // half-built when another operation looks at them.
  QVector<TTaskRow> rows;
  QVector<TFileRow> files;
  QStringList waiting;
  int selected = -1;
  bool complete = false;
  try {
    const TCryptMemIniFile doc = Store().Load();
    bool filesShown = false;
    const QStringList sections = doc.ReadSections();
    for (const QString& section : sections) {
      if (IsOddTaskSection(doc, section)) {
        ReportOddTask(section);
        continue;
      }
      if (TTaskStore::IsFileSection(section)) {
        // An entry section before any task has no row to belong to.
        if (filesShown || rows.isEmpty()) continue;
        filesShown = true;
        // The first entry section belongs to the first task; its status
        // comes from that task's row.
        const bool done = rows[0].Status() == DoneWord;
        const int count = EntryCount(doc, section);
        for (int k = 1; k <= count; ++k) {
          const QString path = doc.ReadString(section, QString::number(k), QString());
          files.append({path, done ? ProcessedWord : NotProcessedWord, !IsFileEntry(path)});
        }
        selected = 0;
      } else if (TTaskStore::IsMaskSection(section)) {
        continue;
      } else {
        TTaskRow row;
        row.Cells.append(section);
        const std::optional<TScheduleKind> kind =
            ScheduleKindOf(doc.ReadInteger(section, QStringLiteral("Type"), 0));
        if (kind) {
          row.Cells.append(KindWord(*kind));
          const QString time = doc.ReadString(section, TimeKeyOf(*kind), QString());
          // A once task runs on one day: its row names the day with the time.
          const QString date = kind == TScheduleKind::Once
                                   ? doc.ReadString(section, QStringLiteral("Date"), QString())
                                   : QString();
          row.Cells.append(date.isEmpty() ? time : date + QLatin1Char(' ') + time);
          if (kind == TScheduleKind::Once) {
            row.Cells.append(doc.ReadString(section, QStringLiteral("Done"), QString()));
          } else {
            const QString dateDone = doc.ReadString(section, QStringLiteral("DateDone"), QString());
            row.Cells.append(dateDone == today ? DoneWord : NotDoneWord);
          }
        }
        rows.append(row);
      }
    }
    for (const QString& section : sections) {
      if (!TTaskStore::IsTaskSection(section)) continue;
      if (doc.ReadString(section, QStringLiteral("Done"), QString()) != NotDoneWord) continue;
      if (!waiting.contains(section)) waiting.append(section);
    }
    complete = true;
  } catch (const std::exception&) {
    // An unreadable Base.dat leaves the lists as far as they were built.
  }

  for (TTaskRow& row : rows) {
    if (FailedTasks.contains(row.Name()) && row.Cells.size() > 1) row.SetStatus(ErrorWord);
  }
  TaskRows = rows;
  FileRows = files;
  if (complete) WaitList = waiting;
  SelectedRow = selected;
  MainView.RefreshTaskList();
  MainView.SelectTaskRow(SelectedRow);
  MainView.RefreshFileList();
}

void TMainController::MarkRunFailed(const QString& name) {
  FailedTasks.insert(name);
  for (TTaskRow& row : TaskRows) {
    if (row.Name() == name && row.Cells.size() > 1) row.SetStatus(ErrorWord);
  }
  MainView.RefreshTaskList();
}

void TMainController::ForgetRunFailure(const QString& name) {
  if (!FailedTasks.remove(name)) return;
  for (TTaskRow& row : TaskRows) {
    if (row.Name() == name && row.Status() == ErrorWord) row.SetStatus(NotDoneWord);
  }
  MainView.RefreshTaskList();
}

void TMainController::ReportOddTask(const QString& name) {
  // Every reload meets it again; the user needs to be told once.
  if (ReportedOddTasks.contains(name)) return;
  ReportedOddTasks.insert(name);
  Log.Add(QStringLiteral(" -> Задание \"") + name +
          QStringLiteral("\" не показано и не выполняется: его имя содержит \"Files\" или \"Mask\""));
}

void TMainController::ShowTaskFiles() {
  if (TaskRows.isEmpty()) return;
  if (SelectedRow < 0 || SelectedRow >= TaskRows.size()) return;
  const TTaskRow row = TaskRows[SelectedRow];
  CurrentTaskName = row.Name();
  // Emptied first: when Base.dat cannot be read, no other task's entries may
  // stay on show under this task's row.
  const QVector<TFileRow> shown = FileRows;
  FileRows.clear();
  try {
    const TCryptMemIniFile doc = Store().Load();
    const QString section = QStringLiteral("Files") + CurrentTaskName;
    const int count = EntryCount(doc, section);
    const QString status = row.Status() == DoneWord ? ProcessedWord : NotProcessedWord;
    QVector<TFileRow> files;
    for (int k = 1; k <= count; ++k) {
      const QString path = doc.ReadString(section, QString::number(k), QString());
      files.append({path, status, !IsFileEntry(path)});
    }
    FileRows = files;
  } catch (const std::exception&) {
    // Unreadable Base.dat: the file list stays empty.
  }
  // Every tick shows the selected task's files again; the window rebuilds
  // its list only when they changed.
  if (FileRows != shown) MainView.RefreshFileList();
  PumpEvents();
}

void TMainController::SelectRow(int row) {
  if (row < 0 || row >= TaskRows.size()) return;
  SelectedRow = row;
  ShowTaskFiles();
}

void TMainController::DeleteSelectedTask() {
  if (TaskRows.isEmpty()) return;
  if (SelectedRow < 0 || SelectedRow >= TaskRows.size()) return;
  // The name is taken when the user gives the command: ticks and run
  // completions are handled while the question is open, and a midnight
  // reload or a finished run selects another row meanwhile.
  const QString name = TaskRows[SelectedRow].Name();
  if (!MainView.AskQuestion(QStringLiteral("Удалить задание \"") + name + QStringLiteral("\"?"),
                            AppTitle)) {
    return;
  }
  try {
    Store().DeleteTask(name);
    for (int i = 0; i < TaskRows.size(); ++i) {
      if (TaskRows[i].Name() != name) continue;
      TaskRows.remove(i);
      break;
    }
  } catch (const std::exception&) {
    Log.Add(QStringLiteral(" -> Не удалось удалить задание: файл Base.dat недоступен"));
  }
  ReloadTaskList();
}

void TMainController::NewTask() { MainView.OpenTaskEditor(false, QString()); }

void TMainController::EditSelectedTask() {
  if (SelectedRow < 0 || SelectedRow >= TaskRows.size()) return;
  MainView.OpenTaskEditor(true, TaskRows[SelectedRow].Name());
}

void TMainController::RunSelectedNow() {
  if (TaskRows.isEmpty()) return;
  if (SelectedRow < 0 || SelectedRow >= TaskRows.size()) return;
  TRunRequest request;
  request.TaskName = TaskRows[SelectedRow].Name();
  request.Origin = TRunOrigin::User;
  // One run at a time: the task waits for the run under way, and is read
  // when its turn comes.
  if (RunQueue.RunInProgress()) {
    RunQueue.Submit(request);
    return;
  }
  const QString failed = QStringLiteral(" -> Не удалось запустить задание ") + Quoted(request.TaskName);
  try {
    const TCryptMemIniFile doc = Store().Load();
    // A task deleted since the list was shown is not run.
    const QString& name = request.TaskName;
    if (!TTaskStore::IsTaskSection(name) || !doc.SectionExists(name)) return;
    const auto schedule = ScheduleKindOf(doc.ReadInteger(name, QStringLiteral("Type"), 0));
    const auto destination = DestinationKindOf(doc.ReadInteger(name, QStringLiteral("TypeOutput"), 0));
    if (!schedule || !destination) return;
    request.Destination = *destination;
    RunQueue.Submit(request);
  } catch (const TStoreError&) {
    Log.Add(failed + QStringLiteral(": файл Base.dat недоступен"));
  } catch (const std::exception& e) {
    Log.Add(failed + QStringLiteral(": ") + QString::fromUtf8(e.what()));
  }
}

void TMainController::Tick() {
  if (Scheduler != nullptr) Scheduler->Tick();
  SaveLogIfDue();
}

void TMainController::ToggleToolbar() {
  Settings.ShowToolbar = !Settings.ShowToolbar;
  MainView.ApplyPanels(Settings.ShowToolbar, Settings.ShowLog);
  SaveSettings();
}

void TMainController::ToggleLogPanel() {
  Settings.ShowLog = !Settings.ShowLog;
  MainView.ApplyPanels(Settings.ShowToolbar, Settings.ShowLog);
  SaveSettings();
}

void TMainController::ToggleWindow() {
  if (WindowHidden) {
    WindowHidden = false;
    MainView.ShowMainWindow();
  } else {
    WindowHidden = true;
    MainView.HideMainWindow();
  }
}

void TMainController::BringWindowForward() {
  WindowHidden = false;
  MainView.ShowMainWindow();
}

void TMainController::HideToTray() {
  WindowHidden = true;
  MainView.HideMainWindow();
}

void TMainController::Shutdown() {
  ShuttingDown = true;
  // A run under way is still on the call stack: it ends first, with its
  // interruption line, and the files are saved after that line.
  if (Runner != nullptr && Runner->RunUnderWay()) return;
  FinishShutdown();
}

void TMainController::FinishShutdown() {
  if (ShutdownSaved) return;
  ShutdownSaved = true;
  SaveSettings();
}

void TMainController::LoadSettings() {
  try {
    TSettingsStore(Paths.SettingsIni()).LoadSettings(Settings);
  } catch (const std::exception&) {
    // A settings file that cannot be read leaves the values as they were.
  }
  MainView.ApplyPanels(Settings.ShowToolbar, Settings.ShowLog);
}

void TMainController::SaveSettings() {
  bool saved = false;
  try {
    saved = TSettingsStore(Paths.SettingsIni()).SaveSettings(Settings);
  } catch (const std::exception&) {
    saved = false;
  }
  if (!saved) {
    Log.Add(QStringLiteral(" -> Не удалось сохранить настройки в файл settings.ini"));
    return;
  }
  if (!Settings.LogSave) return;
  LogUnsavedSince.reset();
  if (!Log.SaveToFile(Paths.LogTxt())) Log.Add(QStringLiteral(" -> Не удалось сохранить журнал в файл Log.txt"));
}
