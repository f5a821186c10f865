// The main window during a real build: the progress bar, the task row's
// status cell and the tray icon's hint follow the archive as it is written.
#include <gtest/gtest.h>

#include <QFile>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>
#include <QDir>

#include "core/main_controller.h"
#include "fixed_clock.h"
#include "notify/notifier.h"
#include "run/backup_runner.h"
#include "schedule/scheduler.h"
#include "store/task_store.h"
#include "ui/main_window.h"

namespace {

// What the window showed at one moment of the build.
struct TFrame {
  int Bar;
  int BarMaximum;
  bool BarVisible;
  QString Status;
  QString TrayHint;
};

class RunProgressWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Home.isValid());
    qputenv("ARKWELL_HOME", Home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", Home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", Home.filePath(QStringLiteral("run")).toUtf8());
    qputenv("XDG_CACHE_HOME", Home.filePath(QStringLiteral("cache")).toUtf8());
    DataFolder = Home.filePath(QStringLiteral("data/"));
    for (const char* folder : {"data", "source", "archives"}) ASSERT_TRUE(QDir(Home.path()).mkpath(QLatin1String(folder)));
  }

  QTemporaryDir Home;
  QString DataFolder;
  TFixedClock Clock{QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0))};
};

// A build of 16 MiB, stored, in blocks of 1 MiB. Each change of the task's
// row is held a little longer than a frame lasts, so the build goes no faster
// than the window can show it: every block's share reaches the bar, however
// fast the machine, and nothing here depends on how long anything takes.
TEST_F(RunProgressWindowTest, TheBarTheRowAndTheTrayFollowTheBuild) {
  QFile big(Home.filePath(QStringLiteral("source/большой.bin")));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(16 * 1024 * 1024));
  big.close();
  TBackupTask task;
  task.Name = QStringLiteral("Архив");
  task.Type = 1;
  task.EveryDay = QStringLiteral("23:00:00");
  task.Level = 0;
  task.OutPutDir = Home.filePath(QStringLiteral("archives"));
  task.Files = {Home.filePath(QStringLiteral("source"))};
  task.Masks = {QStringLiteral("*.*")};
  TTaskStore(DataFolder + QStringLiteral("Base.dat")).AddTask(task);

  TForm1 window(TWindowServices{nullptr, [] { return true; }});
  TMainController controller(window, Clock, TAppPaths{DataFolder});
  TNotifier notifier(controller);
  TScheduler scheduler(controller);
  TBackupRunner runner(controller, notifier);
  controller.SetScheduler(&scheduler);
  controller.SetRunner(&runner);
  controller.Runs().SetAnnouncer(&notifier);
  window.AttachController(&controller);
  controller.Start();
  window.show();

  auto* bar = window.findChild<QProgressBar*>(QStringLiteral("progressBar"));
  auto* tray = window.findChild<QSystemTrayIcon*>(QStringLiteral("trayIcon"));
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(tray, nullptr);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(tray->toolTip(), QStringLiteral("Arkwell"));

  auto* taskList = window.findChild<QTreeView*>(QStringLiteral("taskList"));
  ASSERT_NE(taskList, nullptr);
  QObject::connect(taskList->model(), &QAbstractItemModel::dataChanged, [] { QThread::msleep(40); });
  QVector<TFrame> frames;
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
    frames.append({value, bar->maximum(), bar->isVisible(), controller.TaskRows.value(0).Status(),
                   tray->toolTip()});
  });
  controller.SelectRow(0);
  controller.RunSelectedNow();

  QVector<int> between;
  int last = -1;
  for (const TFrame& frame : frames) {
    if (frame.Bar <= 0 || frame.Bar >= frame.BarMaximum) continue;
    between.append(frame.Bar);
    EXPECT_TRUE(frame.BarVisible);
    EXPECT_GE(frame.Bar, last) << "the bar went back";
    last = frame.Bar;
    const int percent = frame.Bar * 100 / frame.BarMaximum;
    EXPECT_EQ(frame.Status, QStringLiteral("Выполняется... %1%").arg(percent));
    EXPECT_EQ(frame.TrayHint, QStringLiteral("Arkwell — задание \"Архив\": %1%").arg(percent));
  }
  // Sixteen blocks: the bar stood at least at a dozen places on its way.
  EXPECT_GE(between.size(), 12) << frames.size() << " frames";
  ASSERT_FALSE(between.isEmpty());
  EXPECT_LE(between.first(), bar->maximum() / 10);
  EXPECT_GE(between.last(), bar->maximum() * 8 / 10);

  // The run is over: the bar is gone, the row says done, the hint is plain.
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(controller.TaskRows.value(0).Status(), QStringLiteral("Выполнено"));
  EXPECT_EQ(tray->toolTip(), QStringLiteral("Arkwell"));
}

}  // namespace
