// The built program as a newcomer meets it: started on a fresh data folder,
// stopped the way the desktop stops it at logout, its files read afterwards.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/file.h>
#include <unistd.h>

#include "store/task_store.h"

namespace {

const QString Program = QStringLiteral(ARKWELL_BINARY_DIR "/arkwell");

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QFile::exists(Program)) << Program.toStdString();
    ASSERT_TRUE(Home.isValid());
    ASSERT_TRUE(Config.isValid());
  }

  void Start(QProcess& p, const QList<QPair<QString, QString>>& extra = {},
             const QStringList& arguments = {}) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : extra) env.insert(name, value);
    env.insert(QStringLiteral("ARKWELL_HOME"), Home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config.path());
    env.insert(QStringLiteral("ARKWELL_AUTOSTART_DIR"),
               Config.filePath(QStringLiteral("autostart")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, arguments);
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

using DiscProgramTest = ProgramTest;

// Disc tasks "Disc0", "Disc1", ... of one source file on recorder 0, falling
// due `first` seconds from now and then every `step` seconds; their names.
QStringList AddDueDiscTasks(const TTaskStore& store, const QString& source, int count, int first, int step) {
  const QDateTime now = QDateTime::currentDateTime();
  QStringList names;
  for (int i = 0; i < count; ++i) {
    TBackupTask task;
    task.Name = QStringLiteral("Disc%1").arg(i);
    task.Type = 0;
    const QDateTime due = now.addSecs(first + step * i);
    task.Date = due.toString(QStringLiteral("dd.MM.yyyy"));
    task.Time = due.toString(QStringLiteral("hh:mm:ss"));
    task.Level = 1;
    task.TypeOutput = 1;
    task.PrivodName = 0;
    task.Files = {source};
    task.Masks = {QStringLiteral("-")};
    store.AddTask(task);
    names.append(task.Name);
  }
  return names;
}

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
  const QByteArray started =
      QByteArray(" -> ") + QByteArray::fromHex("cff0eee3f0e0ecece020e7e0eff3f9e5ede0");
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

// The program burns a disc task that falls due while it runs, onto an emulated
// DVD+RW named by ARKWELL_EMULATED_RECORDERS, and marks the task done. Several
// tasks fall due a few seconds apart, so a slow start on a busy machine still
// meets some of them.
TEST_F(DiscProgramTest, ADiscTaskDueWhileTheProgramRunsIsBurnedAndMarkedDone) {
  if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty()) GTEST_SKIP();
  QFile source(Home.filePath(QStringLiteral("source.txt")));
  ASSERT_TRUE(source.open(QIODevice::WriteOnly));
  source.write(QByteArray(200000, 'a'));
  source.close();
  const QString medium = Home.filePath(QStringLiteral("medium.iso"));
  const TTaskStore store(Home.filePath(QStringLiteral("Base.dat")));
  QStringList names;
  ASSERT_NO_THROW(names = AddDueDiscTasks(store, source.fileName(), 6, 8, 4));

  QProcess p;
  Start(p, {{QStringLiteral("ARKWELL_EMULATED_RECORDERS"), QStringLiteral("dvd+rw:") + medium}});
  WaitUntilRunning(p);
  QStringList done;
  QElapsedTimer waited;
  waited.start();
  while (done.isEmpty() && waited.elapsed() < 120000 && p.state() == QProcess::Running) {
    QThread::msleep(500);
    for (const QString& name : names)
      if (store.ReadTask(name).Done == QStringLiteral("Выполнено")) done.append(name);
  }
  Terminate(p);
  ASSERT_FALSE(done.isEmpty()) << p.readAll().toStdString();

  // The disc's volume holds one archive of a task marked done.
  QProcess list;
  list.start(QStringLiteral("xorriso"),
             {QStringLiteral("-indev"), medium, QStringLiteral("-find"), QStringLiteral("/"),
              QStringLiteral("-type"), QStringLiteral("f")});
  ASSERT_TRUE(list.waitForFinished(60000));
  const QString files = QString::fromUtf8(list.readAllStandardOutput());
  bool found = false;
  for (const QString& name : names) {
    if (!files.contains(QStringLiteral("'/") + name + QStringLiteral(".zip'"))) continue;
    found = true;
    EXPECT_TRUE(done.contains(name) || store.ReadTask(name).Done == QStringLiteral("Выполнено"))
        << name.toStdString();
  }
  EXPECT_TRUE(found) << files.toStdString();
}

// The desktop's SIGTERM while a disc is written (a slow emulated CD-R): the
// program cannot ask, so it stops the writer, waits for the disc to be closed,
// logs why the burn ended and exits; nobody holds the medium afterwards.
TEST_F(DiscProgramTest, SigtermDuringABurnClosesTheDiscAndExits) {
  QFile ini(Home.filePath(QStringLiteral("settings.ini")));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[Settings]\r\nLogSave=1\r\n");
  ini.close();
  QByteArray noise(2 * 1024 * 1024, '\0');
  QRandomGenerator random(3);
  random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
  QFile source(Home.filePath(QStringLiteral("source.bin")));
  ASSERT_TRUE(source.open(QIODevice::WriteOnly));
  source.write(noise);
  source.close();
  const QString medium = Home.filePath(QStringLiteral("medium.iso"));
  const TTaskStore store(Home.filePath(QStringLiteral("Base.dat")));
  ASSERT_NO_THROW(AddDueDiscTasks(store, source.fileName(), 3, 6, 5));

  QProcess p;
  Start(p, {{QStringLiteral("ARKWELL_EMULATED_RECORDERS"), QStringLiteral("cd-r:") + medium},
            {QStringLiteral("ARKWELL_EMULATED_WRITE_KIBS"), QStringLiteral("150")}});
  WaitUntilRunning(p);
  QElapsedTimer waited;
  waited.start();
  while (QFileInfo(medium).size() < 256 * 1024 && waited.elapsed() < 120000 &&
         p.state() == QProcess::Running)
    QThread::msleep(100);
  ASSERT_GE(QFileInfo(medium).size(), 256 * 1024) << p.readAll().toStdString();
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  // The closing of a CD-R takes a moment; the program's own bound is two minutes.
  ASSERT_TRUE(p.waitForFinished(180000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);

  EXPECT_LT(QFileInfo(medium).size(), noise.size()) << "the writer was stopped";
  QFile state(medium + QStringLiteral(".state"));
  ASSERT_TRUE(state.open(QIODevice::ReadOnly));
  const QByteArray stateText = state.readAll();
  EXPECT_TRUE(stateText.contains("closed-sessions 1\n")) << stateText.toStdString();
  // "запись остановлена при выходе из программы" in CP1251.
  const QByteArray stopped = QByteArray::fromHex(
      "e7e0efe8f1fc20eef1f2e0edeee2ebe5ede020eff0e820e2fbf5eee4e520e8e720eff0eee3f0e0ececfb");
  EXPECT_EQ(ReadFile(QStringLiteral("Log.txt")).count(stopped), 1);
  QFile lock(medium + QStringLiteral(".lock"));
  ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
  EXPECT_EQ(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0) << "the medium is free again";
}

// A user upgrading from a version that kept its files beside the program:
// the first start copies them into the user's own data folder and says so;
// later starts copy nothing; the program's folder is never written.
TEST_F(ProgramTest, EarlierFilesBesideTheProgramComeOverOnce) {
  QTemporaryDir machine(QStringLiteral(ARKWELL_BINARY_DIR "/earlier-XXXXXX"));
  ASSERT_TRUE(machine.isValid());
  const QString bin = machine.filePath(QStringLiteral("bin"));
  ASSERT_TRUE(QDir().mkpath(bin));
  const QString program = bin + QStringLiteral("/arkwell");
  // The program finds its earlier files beside its own executable.
  if (::link(QFile::encodeName(Program).constData(), QFile::encodeName(program).constData()) != 0) {
    ASSERT_TRUE(QFile::copy(Program, program));
  }
  const QByteArray oldLine = "01.02.2024 10:00:00 -> old line\r\n";
  const QList<QPair<QString, QByteArray>> earlier = {
      {QStringLiteral("Base.dat"), QByteArray("\x01\x02 scrambled tasks")},
      {QStringLiteral("settings.ini"), QByteArray("[Settings]\r\nLogSave=1\r\n")},
      {QStringLiteral("Log.txt"), oldLine}};
  for (const auto& [name, bytes] : earlier) {
    QFile f(bin + QLatin1Char('/') + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  const QStringList binBefore = QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("ARKWELL_HOME"));
  env.remove(QStringLiteral("XDG_DATA_HOME"));
  env.insert(QStringLiteral("HOME"), machine.filePath(QStringLiteral("home")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config.path());
  env.insert(QStringLiteral("ARKWELL_AUTOSTART_DIR"), Config.filePath(QStringLiteral("autostart")));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  const QString data = machine.filePath(QStringLiteral("home/.local/share/arkwell"));
  // " -> Файлы прежней версии" in CP1251.
  const QByteArray copiedLine = QByteArray(" -> ") + QByteArray::fromHex("d4e0e9ebfb20eff0e5e6ede5e920e2e5f0f1e8e8");

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, {});
    ASSERT_TRUE(p.waitForStarted(5000));
    WaitUntilRunning(p);
    Terminate(p);

    const auto mode = QFileInfo(data).permissions() &
                      ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    EXPECT_EQ(mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
        << "the data folder is the user's alone";
    QFile base(data + QStringLiteral("/Base.dat"));
    ASSERT_TRUE(base.open(QIODevice::ReadOnly));
    EXPECT_EQ(base.readAll(), earlier[0].second);
    QFile log(data + QStringLiteral("/Log.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.startsWith(oldLine)) << "the earlier log goes on";
    EXPECT_EQ(text.count(copiedLine), 1) << text.toStdString();
  }
  EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), binBefore)
      << "nothing written beside the program";
  for (const auto& [name, bytes] : earlier) {
    QFile f(bin + QLatin1Char('/') + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes) << name.toStdString();
  }
}

TEST_F(ProgramTest, CommandLineArgumentsAreIgnored) {
  // Qt would end the program over an unknown platform plug-in; the program
  // takes no arguments and hands Qt none.
  QProcess p;
  Start(p, {}, {QStringLiteral("-platform"), QStringLiteral("no-such-platform"), QStringLiteral("-reverse")});
  WaitUntilRunning(p);
  Terminate(p);
}

namespace {

// Base.dat as the program stores it: CP1251 text, every byte XORed with 0x5A.
void WriteBaseDat(const QString& path, const QByteArray& asciiText) {
  QByteArray bytes = asciiText;
  for (char& b : bytes) b = static_cast<char>(b ^ 0x5A);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray ReadBaseDat(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray bytes = f.readAll();
  for (char& b : bytes) b = static_cast<char>(b ^ 0x5A);
  return bytes;
}

// What the process has read so far (rchar of /proc/PID/io).
qint64 BytesRead(qint64 pid) {
  QFile io(QStringLiteral("/proc/%1/io").arg(pid));
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n')) {
    if (line.startsWith("rchar: ")) return line.mid(7).trimmed().toLongLong();
  }
  return -1;
}

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The desktop ends the session while a long build runs: the program stops the
// build, keeps the archive whole, says why in the log, saves and ends within
// seconds; the next start is not locked out.
TEST_F(ProgramTest, SigtermDuringALongBuildEndsPromptlyAndLosesNothing) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  // Nearly 4 GB of zeros that take no disk space: minutes of compression.
  const QString big = work.filePath(QStringLiteral("big.bin"));
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(Q_INT64_C(3900000000)));
  }
  ASSERT_TRUE(QDir().mkpath(work.filePath(QStringLiteral("out"))));
  // The archive of an earlier run.
  const QString archive = work.filePath(QStringLiteral("out/Big.zip"));
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import zipfile,sys\n"
                               "with zipfile.ZipFile(sys.argv[1],'w') as z: z.writestr('old.txt','old')"),
                archive});
  ASSERT_TRUE(python.waitForFinished(30000));
  ASSERT_EQ(python.exitCode(), 0);
  const QByteArray before = FileBytes(archive);
  ASSERT_FALSE(before.isEmpty());

  // A once task whose time has long passed, run at start as a missed one.
  WriteBaseDat(Home.filePath(QStringLiteral("Base.dat")),
               "[Big]\r\nType=0\r\nLevel=3\r\nPassword=\r\nDone=\xcd\xe5 \xe2\xfb\xef\xee\xeb\xed\xe5\xed\xee"
               "\r\nDateDone=\r\nDate=01.01.2020\r\nTime=07:00:00\r\nTypeOutput=0\r\nOutPutDir=" +
                   work.filePath(QStringLiteral("out")).toUtf8() +
                   "\r\n\r\n[FilesBig]\r\n1=" + big.toUtf8() + "\r\nCount=1\r\n\r\n[MaskBig]\r\n1=-\r\n\r\n");
  QFile ini(Home.filePath(QStringLiteral("settings.ini")));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[Settings]\r\nLogSave=1\r\nRunMissed=1\r\n");
  ini.close();

  QProcess p;
  Start(p);
  // Under way once it has read a good part of the file.
  QElapsedTimer waited;
  waited.start();
  while (BytesRead(p.processId()) < 200'000'000) {
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAll().toStdString();
    ASSERT_LT(waited.elapsed(), 120000) << "the build did not start";
    QThread::msleep(20);
  }

  QElapsedTimer stopping;
  stopping.start();
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(30000));
  const qint64 tookMs = stopping.elapsed();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_LT(tookMs, 10000) << "the program went on with the build";

  const QByteArray log = ReadFile(QStringLiteral("Log.txt"));
  // " -> Задание \"Big\" прервано: программа закрывается" in CP1251.
  const QByteArray interrupted = " -> \xc7\xe0\xe4\xe0\xed\xe8\xe5 \"Big\" \xef\xf0\xe5\xf0\xe2\xe0\xed\xee: "
                                 "\xef\xf0\xee\xe3\xf0\xe0\xec\xec\xe0 \xe7\xe0\xea\xf0\xfb\xe2\xe0\xe5\xf2\xf1\xff\r\n";
  EXPECT_TRUE(log.endsWith(interrupted)) << log.right(300).toStdString();
  const QByteArray baseAfter = ReadBaseDat(Home.filePath(QStringLiteral("Base.dat")));
  EXPECT_TRUE(baseAfter.contains("Done=\xcd\xe5 \xe2\xfb\xef\xee\xeb\xed\xe5\xed\xee\r\n"))
      << "nothing is marked done";
  EXPECT_FALSE(baseAfter.contains("Done=\xc2")) << "nothing is marked done";
  EXPECT_EQ(FileBytes(archive), before) << "the archive keeps its previous state";

  // The lock went with the process: a new start runs (and stops again).
  QFile::remove(Home.filePath(QStringLiteral("settings.ini")));
  QProcess again;
  Start(again);
  WaitUntilRunning(again);
  Terminate(again);
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
