// Run notices with every notice on: they reach the desktop's notification
// service (a peer on a private session bus) and never hold the run up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <memory>

#include "core/main_controller.h"
#include "fixed_clock.h"
#include "notify/notifier.h"
#include "run/backup_runner.h"
#include "schedule/scheduler.h"
#include "session_bus_peers.h"
#include "store/app_settings.h"
#include "store/task_store.h"
#include "ui/main_window.h"

namespace {

// Half a second of silence as a wave file, for the start and end sounds.
QByteArray SilentWave() {
  constexpr quint32 Rate = 8000;
  const QByteArray samples(Rate / 2, '\x80');
  QByteArray wave;
  QDataStream out(&wave, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  out.writeRawData("RIFF", 4);
  out << quint32(36 + samples.size());
  out.writeRawData("WAVEfmt ", 8);
  out << quint32(16) << quint16(1) << quint16(1) << Rate << Rate << quint16(1) << quint16(8);
  out.writeRawData("data", 4);
  out << quint32(samples.size());
  out.writeRawData(samples.constData(), static_cast<int>(samples.size()));
  return wave;
}

// When each log line came, by the test's own clock.
struct TLineMoment {
  qint64 AtMs;
  QString Line;
};

class NoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Work.isValid());
    DataFolder = qEnvironmentVariable("ARKWELL_HOME") + QLatin1Char('/');
    QDir(DataFolder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(DataFolder));
    ASSERT_TRUE(QDir().mkpath(Work.filePath(QStringLiteral("Документы"))));
    ASSERT_TRUE(QDir().mkpath(Work.filePath(QStringLiteral("archives"))));
    for (const char* name : {"start.wav", "stop.wav"}) WriteFile(QLatin1String(name), SilentWave());
    WriteFile(QStringLiteral("Документы/отчёт.txt"), QByteArray(200000, 'a'));

    TBackupTask task;
    task.Name = QStringLiteral("Документы");
    task.Type = 1;
    task.EveryDay = QStringLiteral("23:00:00");
    task.OutPutDir = Work.filePath(QStringLiteral("archives"));
    task.Files = {Work.filePath(QStringLiteral("Документы"))};
    task.Masks = {QStringLiteral("*.*")};
    TTaskStore(DataFolder + QStringLiteral("Base.dat")).AddTask(task);

    TAppSettings settings;
    settings.TrayOn = true;
    settings.SoundOn = true;
    settings.TaskStart = Work.filePath(QStringLiteral("start.wav"));
    settings.TaskStop = Work.filePath(QStringLiteral("stop.wav"));
    ASSERT_TRUE(TSettingsStore(DataFolder + QStringLiteral("settings.ini")).SaveSettings(settings));
  }

  void WriteFile(const QString& relative, const QByteArray& bytes) {
    QFile file(Work.filePath(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  // The program as the composition root wires it, with the run's log lines
  // timed as they come.
  struct TProgram {
    explicit TProgram(const QString& dataFolder, const IClock& clock)
        : Controller(Window, clock, TAppPaths{dataFolder}),
          Notifier(Controller),
          Scheduler(Controller),
          Runner(Controller, Notifier) {
      Controller.SetScheduler(&Scheduler);
      Controller.SetRunner(&Runner);
      Controller.Runs().SetAnnouncer(&Notifier);
      Window.AttachController(&Controller);
      Controller.Start();
      Window.show();
      Since.start();
      const auto show = Controller.Log.OnChange;
      Controller.Log.OnChange = [this, show] {
        if (!Controller.Log.Lines().isEmpty())
          Moments.append({Since.elapsed(), Controller.Log.Lines().last()});
        if (show) show();
      };
    }

    qint64 MomentOf(const QString& message) const {
      for (const TLineMoment& moment : Moments)
        if (moment.Line.contains(message)) return moment.AtMs;
      return -1;
    }

    TForm1 Window;
    TMainController Controller;
    TNotifier Notifier;
    TScheduler Scheduler;
    TBackupRunner Runner;
    QElapsedTimer Since;
    QVector<TLineMoment> Moments;
  };

  // Runs the task now and returns how long it took from its start line to
  // the line that begins its archive.
  qint64 RunAndTimeTheStart(TProgram& program) {
    program.Controller.SelectRow(0);
    program.Controller.RunSelectedNow();
    const qint64 started = program.MomentOf(QStringLiteral(" -> Выполняю задание \"Документы\""));
    const qint64 building = program.MomentOf(QStringLiteral(" -> Создаю архив"));
    EXPECT_GE(started, 0) << "no start line";
    EXPECT_GE(building, 0) << "no build line";
    EXPECT_GE(program.MomentOf(QStringLiteral(" -> Архив \"Документы\" успешно создан!")), 0)
        << program.Controller.Log.Lines().join(QLatin1Char('\n')).toStdString();
    RecordProperty("start_to_build_ms", static_cast<int>(building - started));
    return building - started;
  }

  QTemporaryDir Work;
  QString DataFolder;
  TFixedClock Clock{QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0))};
};

TEST_F(NoticeTest, NoticesReachTheDesktopServiceAndTheBuildBeginsAtOnce) {
  TNotificationPeer peer;
  QString error;
  ASSERT_TRUE(peer.Start(&error)) << error.toStdString();
  TProgram program(DataFolder, Clock);

  const qint64 gap = RunAndTimeTheStart(program);
  EXPECT_LT(gap, 500) << "the start notices held the run up for " << gap << " ms";

  // Both notices, in order, each for five seconds; the window never waited
  // for the service's answers, which arrive on its event loop.
  QElapsedTimer waited;
  waited.start();
  while (peer.Notices().size() < 2 && waited.elapsed() < 10000) QTest::qWait(20);
  const QVector<TReceivedNotice> notices = peer.Notices();
  ASSERT_EQ(notices.size(), 2);
  EXPECT_EQ(notices[0].App, QStringLiteral("Arkwell"));
  EXPECT_EQ(notices[0].Summary, QStringLiteral("Arkwell"));
  EXPECT_EQ(notices[0].Body, QStringLiteral("Выполняю задание \"Документы\" ..."));
  EXPECT_EQ(notices[1].Body, QStringLiteral("Задание \"Документы\" успешно выполнено!"));
  for (const TReceivedNotice& notice : notices) EXPECT_EQ(notice.ExpireMs, 5000);
}

TEST_F(NoticeTest, WithoutANotificationServiceTheRunStillBeginsAtOnce) {
  TProgram program(DataFolder, Clock);

  const qint64 gap = RunAndTimeTheStart(program);
  EXPECT_LT(gap, 500) << "the start notices held the run up for " << gap << " ms";
  // The bus's answer that nobody serves the notices comes later, on the
  // event loop; it must not disturb anything.
  QTest::qWait(200);
  EXPECT_EQ(program.Controller.TaskRows.value(0).Status(), QStringLiteral("Выполнено"));
}

}  // namespace
