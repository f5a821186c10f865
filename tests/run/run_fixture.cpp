#include "run_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <memory>

#include "platform/stored_text.h"
#include "store/crypt_mem_ini_file.h"
#include "store/task_store.h"

void RunFixture::SetUp() {
  ASSERT_TRUE(Work.isValid());
  // A file that fails is left out unless a test answers otherwise.
  View.FailureAnswer = IMainView::TFailureAnswer::Ignore;
  ASSERT_TRUE(QDir().mkpath(DataFolder()));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("tmp"))));
  Controller = std::make_unique<TMainController>(View, Clock, TAppPaths{DataFolder()});
  Notifier = std::make_unique<TNotifier>(*Controller);
  Scheduler = std::make_unique<TScheduler>(*Controller);
  Runner = std::make_unique<TBackupRunner>(*Controller, *Notifier);
  Controller->SetScheduler(Scheduler.get());
  Controller->SetRunner(Runner.get());
  Controller->Runs().SetAnnouncer(Notifier.get());
  WriteSettings();
  Controller->Start();
}

void RunFixture::TearDown() {
  Runner.reset();
  Scheduler.reset();
  Notifier.reset();
  Controller.reset();
}

void RunFixture::WriteSettings(const std::function<void(TAppSettings&)>& change) {
  TAppSettings settings;
  settings.TrayOn = true;
  settings.SoundOn = false;
  settings.EmailOn = false;
  if (change) change(settings);
  ASSERT_TRUE(TSettingsStore(DataFolder() + QStringLiteral("settings.ini")).SaveSettings(settings));
  // "General" is never written by the program; the test puts TempDir there.
  QFile ini(DataFolder() + QStringLiteral("settings.ini"));
  ASSERT_TRUE(ini.open(QIODevice::Append));
  const QString temp = settings.TempDir.isEmpty() ? Path(QStringLiteral("tmp/")) : settings.TempDir;
  ini.write(EncodeStoredText(QStringLiteral("[General]\r\nTempDir=") + temp + QStringLiteral("\r\n")));
}

TBackupTask RunFixture::Task(const QString& name, int typeOutput, const QStringList& files,
                             const QStringList& masks, const QString& outPutDir) {
  TBackupTask task;
  task.Name = name;
  task.Type = 0;
  task.Date = QStringLiteral("01.01.2030");
  task.Time = QStringLiteral("10:00:00");
  task.Level = 1;
  task.TypeOutput = typeOutput;
  task.OutPutDir = outPutDir;
  task.Files = files;
  task.Masks = masks;
  return task;
}

void RunFixture::AddTask(const TBackupTask& task) {
  ASSERT_NO_THROW(Controller->Store().AddTask(task));
}

int RunFixture::RowOf(const QString& name) const {
  for (int i = 0; i < Controller->TaskRows.size(); ++i)
    if (Controller->TaskRows[i].Name() == name) return i;
  return -1;
}

void RunFixture::RunNow(const QString& name) {
  Controller->ReloadTaskList();
  const int row = RowOf(name);
  ASSERT_GE(row, 0) << name.toStdString();
  Controller->SelectRow(row);
  Controller->RunSelectedNow();
}

QStringList RunFixture::LogMessages() const {
  QStringList messages;
  // "dd.MM.yyyy hh:mm:ss" is the 19 characters before each message.
  for (const QString& line : Controller->Log.Lines()) messages.append(line.mid(19));
  return messages;
}

QStringList RunFixture::RunMessages() const {
  const QStringList all = LogMessages();
  for (qsizetype i = all.size() - 1; i >= 0; --i) {
    if (all[i].startsWith(QStringLiteral(" -> Выполняю задание "))) return all.mid(i);
  }
  return {};
}

void RunFixture::MakeFile(const QString& relative, const QByteArray& content) {
  const QString path = Path(relative);
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(content), content.size());
}

void RunFixture::VanishWhenTheBuildStarts(const QStringList& paths) {
  auto armed = std::make_shared<bool>(true);
  View.OnSelectFileRow = [paths, armed](int row) {
    if (row != 0 || !*armed) return;
    *armed = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [paths] {
          for (const QString& path : paths) QFile::remove(path);
        },
        Qt::QueuedConnection);
  };
}

QString RunFixture::BaseDatText() const {
  QFile file(DataFolder() + QStringLiteral("Base.dat"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArray bytes = file.readAll();
  TCryptMemIniFile::Scramble(bytes);
  return DecodeStoredText(bytes);
}
