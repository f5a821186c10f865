/*
 * Supplies the dialog tests with a prompt script, a controller over a temporary data folder, a
 * sample task and a watchdog for modal dialogs. Prompts turns the script into TDialogPrompts
 * callbacks that record each box, chooser and URL and pop queued answers. The callbacks capture
 * the script's address, so the script has to outlive any dialog that holds them. The world stores
 * tasks through the controller and reads Base.dat back as plain text.
 */
#include "dialog_test_support.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <gtest/gtest.h>

#include "store/crypt_mem_ini_file.h"
#include "store/task_store.h"

TDialogPrompts TPromptScript::Prompts() {
  TDialogPrompts p;
  // Builds one recorder per box kind, and each recorder appends its kind, title and text to Boxes.
  auto box = [this](const QString& kind) {
    return [this, kind](QWidget*, const QString& title, const QString& text) {
      Boxes.append({kind, title, text});
    };
  };
  p.Warning = box(QStringLiteral("warning"));
  p.Error = box(QStringLiteral("error"));
  p.Information = box(QStringLiteral("information"));
  p.Question = [this](QWidget*, const QString& title, const QString& text) {
    Boxes.append({QStringLiteral("question"), title, text});
    // Every question gets the same answer, so a test sets QuestionAnswer before the question is
    // asked.
    return QuestionAnswer;
  };
  p.ChooseFolder = [this](QWidget*, const QString& title, const QString& current) {
    ChooserTitles << title;
    ChooserStarts << current;
    // With no queued answers left, the empty string stands for a cancelled chooser.
    return FolderAnswers.isEmpty() ? QString() : FolderAnswers.takeFirst();
  };
  p.ChooseFiles = [this](QWidget*, const QString& title, const QString& filter, const QString& current) {
    ChooserTitles << title;
    ChooserStarts << current;
    ChooserFilters << filter;
    // Each files chooser takes the next whole list, so one queued entry can answer with several
    // files.
    return FilesAnswers.isEmpty() ? QStringList() : FilesAnswers.takeFirst();
  };
  p.ChooseFile = [this](QWidget*, const QString& title, const QString& filter, const QString& current) {
    ChooserTitles << title;
    ChooserStarts << current;
    ChooserFilters << filter;
    return FileAnswers.isEmpty() ? QString() : FileAnswers.takeFirst();
  };
  p.OpenUrl = [this](const QUrl& url) {
    Opened << url;
    // The URL is recorded even when the desktop reports failure, which lets the help tests count
    // attempts.
    return DesktopOpens;
  };
  return p;
}

TDialogWorld::TDialogWorld()
    : Controller(std::make_unique<TMainController>(View, Clock, TAppPaths{Folder()})) {}

QString TDialogWorld::Folder() const { return Home.path() + QLatin1Char('/'); }

bool TDialogWorld::BaseDatExists() const { return QFile::exists(Folder() + "Base.dat"); }

QString TDialogWorld::BaseDatText() const {
  if (!BaseDatExists()) return QString();
  TCryptMemIniFile doc;
  // Base.dat is loaded through TCryptMemIniFile, which returns its plain text.
  doc.LoadFromFile(Folder() + "Base.dat");
  return doc.Text();
}

void TDialogWorld::StoreTask(const TBackupTask& task) {
  Controller->Store().AddTask(task);
  // Without the reload, the controller's lists would not show a task written straight into the
  // store.
  Controller->ReloadTaskList();
}

TBackupTask SampleTask(const QString& name, int type) {
  TBackupTask task;
  task.Name = name;
  task.Type = type;
  task.Level = 2;
  task.Password = QStringLiteral("секрет");
  task.Date = QStringLiteral("03.02.2027");
  task.Time = QStringLiteral("07:30:05");
  task.EveryDay = QStringLiteral("23:00:00");
  // The schedule fields use the edges of their ranges: day 31 of the month, and a time one second
  // after midnight.
  task.EveryWeek = 5;
  task.TimeWeek = QStringLiteral("18:15:45");
  task.EveryMonth = 31;
  task.TimeMonth = QStringLiteral("00:00:01");
  task.TypeOutput = 0;
  task.OutPutDir = QStringLiteral("/srv/backup");
  task.Files = {QStringLiteral("/home/user/Documents"), QStringLiteral("/home/user/notes.txt")};
  // One mask entry per file entry; the plain file gets "-".
  task.Masks = {QStringLiteral("*.doc,*.xls"), QStringLiteral("-")};
  return task;
}

TModalWatchdog::TModalWatchdog() : Timer(std::make_unique<QTimer>()) {
  // The timer fires every two seconds and fails any modal dialog open at that moment.
  Timer->setInterval(2000);
  QObject::connect(Timer.get(), &QTimer::timeout, [] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    ADD_FAILURE() << "a modal " << modal->metaObject()->className() << " was left open";
    // A dialog is rejected so that its exec call returns; any other modal widget is just closed.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  });
  Timer->start();
}

TModalWatchdog::~TModalWatchdog() = default;
