// The built program as a newcomer meets it: started on a fresh data folder,
// stopped the way the desktop stops it at logout, its files read afterwards.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString Program = QStringLiteral(ARKWELL_BINARY_DIR "/arkwell");

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QFile::exists(Program)) << Program.toStdString();
    ASSERT_TRUE(Home.isValid());
    ASSERT_TRUE(Config.isValid());
  }

  void Start(QProcess& p) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ARKWELL_HOME"), Home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config.path());
    env.insert(QStringLiteral("ARKWELL_AUTOSTART_DIR"), Config.filePath(QStringLiteral("autostart")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, {});
    ASSERT_TRUE(p.waitForStarted(5000));
  }

  // Waits until the running program has taken its lock and set itself up.
  static void WaitUntilRunning(QProcess& p) {
    QThread::msleep(1500);
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAll().toStdString();
  }

  static void Terminate(QProcess& p) {
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
  }

  QByteArray ReadFile(const QString& name) const {
    QFile f(Home.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir Home;
  QTemporaryDir Config;
};

}  // namespace

TEST_F(ProgramTest, SigtermSavesTheSettingsLikeClosingTheWindow) {
  QProcess p;
  Start(p);
  WaitUntilRunning(p);
  Terminate(p);

  const QString settings = QString::fromLatin1(ReadFile(QStringLiteral("settings.ini")));
  // TaskStart and TaskStop are written last but land in the existing
  // [Settings] section, before [Email].
  const QStringList keys = {"Instruments", "Status",   "Host",     "Port",      "User",
                            "Password",    "Path",     "Passive",  "SoundOn",   "TrayOn",
                            "EmailOn",     "LogSave",  "Hide",     "TaskStart", "TaskStop",
                            "SMTP",        "UserName", "Password", "Port",      "To"};
  qsizetype from = 0;
  for (const QString& key : keys) {
    const qsizetype at = settings.indexOf(QStringLiteral("\n") + key + QStringLiteral("="), from);
    ASSERT_GE(at, 0) << "missing or out of order: " << key.toStdString() << "\n"
                     << settings.toStdString();
    from = at + 1;
  }
  EXPECT_FALSE(settings.contains(QStringLiteral("[General]")));
}

TEST_F(ProgramTest, LogSavingKeepsTheStartLineAcrossRuns) {
  QFile ini(Home.filePath(QStringLiteral("settings.ini")));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[Settings]\r\nLogSave=1\r\n");
  ini.close();

  for (int run = 1; run <= 2; ++run) {
    QProcess p;
    Start(p);
    WaitUntilRunning(p);
    Terminate(p);
  }
  const QByteArray log = ReadFile(QStringLiteral("Log.txt"));
  // " -> Программа запущена" in CP1251, once per run, every line ended by CR LF.
  const QByteArray started = QByteArray(" -> ") + QByteArray::fromHex("cff0eee3f0e0ecece020e7e0eff3f9e5ede0");
  EXPECT_EQ(log.count(started), 2) << log.toHex().toStdString();
  EXPECT_TRUE(log.endsWith("\r\n"));
  EXPECT_EQ(log.count('\n'), log.count("\r\n"));
}

TEST_F(ProgramTest, ASecondStartOnTheSameDataFolderEndsAtOnce) {
  QProcess first;
  Start(first);
  WaitUntilRunning(first);

  QProcess second;
  QElapsedTimer timer;
  timer.start();
  Start(second);
  ASSERT_TRUE(second.waitForFinished(5000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAll().isEmpty());
  EXPECT_EQ(first.state(), QProcess::Running);

  Terminate(first);
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
