// Folder tasks that keep earlier versions: five runs with edits, deletions,
// additions and a ransomware-like overwrite, each restored on the command
// line as of its run and compared with a copy of the source taken after it;
// the warning of the overwrite; the removal of versions older than the
// task keeps them.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <map>

#include "run_fixture.h"
#include "zip_test_support.h"

namespace {

constexpr int64_t kOld = 1'600'000'000;
const QString kPassword = QStringLiteral("s3cret");

// Every file and folder under `root` by its relative path: a file's
// contents, or "/" for a folder.
std::map<QString, QByteArray> TreeOf(const QString& root) {
  std::map<QString, QByteArray> tree;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = QDir(root).relativeFilePath(path);
    if (it.fileInfo().isDir()) {
      tree[relative] = "/";
    } else {
      QFile file(path);
      EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
      tree[relative] = file.readAll();
    }
  }
  return tree;
}

class VersionsRunTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out"))));
  }

  // A file with an old time of its own, so that a change shows in time and size.
  void Put(const QString& relative, const QByteArray& content, int64_t when) {
    MakeFile(QStringLiteral("src/docs/") + relative, content);
    SetModifyTime(Path(QStringLiteral("src/docs/") + relative).toStdString(), when);
  }
  void Remove(const QString& relative) {
    const QString path = Path(QStringLiteral("src/docs/") + relative);
    ASSERT_TRUE(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
  }
  // Folder times as they were, so that only the files' changes count.
  void SettleFolders(int64_t when) {
    QDirIterator it(Path(QStringLiteral("src/docs")), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) SetModifyTime(it.next().toStdString(), when);
    SetModifyTime(Path(QStringLiteral("src/docs")).toStdString(), when);
  }

  void AddVersionedTask(int keepDays) {
    TBackupTask task = Task(QStringLiteral("Docs"), 0, {Path(QStringLiteral("src/docs"))}, {QStringLiteral("*.*")},
                            Path(QStringLiteral("out")));
    task.Password = kPassword;
    task.Incremental = true;
    task.KeepVersions = keepDays;
    AddTask(task);
  }

  void RunAt(const QDateTime& when) {
    Clock.Set(when);
    RunNow(QStringLiteral("Docs"));
    ASSERT_TRUE(RunMessages().last().endsWith(QStringLiteral("успешно создан!"))) << RunMessages().join('\n').toStdString();
  }

  QString Archive() const { return Path(QStringLiteral("out/Docs.zip")); }

  // arkwell-zip with the task's password; returns the exit status.
  int Tool(const QStringList& arguments, QString* output = nullptr) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ARKWELL_ZIP_PASSWORD"), kPassword);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(ARKWELL_BINARY_DIR "/arkwell-zip"), arguments);
    EXPECT_TRUE(tool.waitForFinished(120000));
    if (output) *output = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
  }
};

TEST_F(VersionsRunTest, ARestoreAsOfEachOfFiveRunsGivesTheFilesExactlyAsTheyWereAfterIt) {
  // 30 compressible files in three folders, a dot-folder and a file without an extension.
  for (int i = 0; i < 30; ++i)
    Put(QStringLiteral("f%1/doc%2.txt").arg(i % 3).arg(i), QByteArray("line of text ").repeated(100 + i), kOld);
  Put(QStringLiteral(".config/settings"), "a dot-folder's file", kOld);
  Put(QStringLiteral("README"), "no extension", kOld);
  SettleFolders(kOld);
  AddVersionedTask(30);

  const QDateTime start(QDate(2026, 12, 14), QTime(10, 0, 0));
  std::vector<std::map<QString, QByteArray>> copies;
  QStringList warnings;
  const auto run = [&](int k) {
    RunAt(start.addSecs(3600 * k));
    copies.push_back(TreeOf(Path(QStringLiteral("src/docs"))));
    QString warning;
    for (const QString& line : RunMessages())
      if (line.startsWith(QStringLiteral(" -> Внимание:"))) warning = line;
    warnings.append(warning);
  };

  run(0);
  // Edits (one the same length), a deletion, an addition.
  Put(QStringLiteral("f0/doc0.txt"), "edited", kOld + 100);
  Put(QStringLiteral("f1/doc1.txt"), QByteArray("LINE OF TEXT ").repeated(101), kOld + 100);
  Remove(QStringLiteral("f2/doc2.txt"));
  Put(QStringLiteral("f2/new.txt"), "added by the second run", kOld + 100);
  SettleFolders(kOld + 100);
  run(1);
  // A folder goes, another comes, the dot-file changes.
  Remove(QStringLiteral("f2"));
  Put(QStringLiteral("f3/later.txt"), "a new folder", kOld + 200);
  Put(QStringLiteral(".config/settings"), "changed settings", kOld + 200);
  SettleFolders(kOld + 200);
  run(2);
  // Ransomware: every file overwritten with random bytes of its size.
  QDirIterator files(Path(QStringLiteral("src/docs")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    QByteArray noise(static_cast<qsizetype>(QFileInfo(path).size()) + 16, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(noise);
    out.close();
    SetModifyTime(path.toStdString(), kOld + 300);
  }
  SettleFolders(kOld + 300);
  run(3);
  // Files put back by hand, some of them, and a new one.
  Put(QStringLiteral("f0/doc0.txt"), "written again", kOld + 400);
  Put(QStringLiteral("f3/fresh.txt"), "after the attack", kOld + 400);
  Remove(QStringLiteral("f1/doc4.txt"));
  SettleFolders(kOld + 400);
  run(4);

  // The warning of the overwrite alone: the log, the balloon and the notice.
  const int files3 = static_cast<int>(std::count_if(copies[2].begin(), copies[2].end(),
                                                    [](const auto& e) { return e.second != "/"; }));
  const QString warning = QStringLiteral(" -> Внимание: изменено %1 из %1 файлов, и новые данные не сжимаются. "
                                         "Возможно, файлы зашифрованы вредоносной программой. Прежние версии "
                                         "сохранены.")
                              .arg(files3);
  EXPECT_EQ(warnings, (QStringList{QString(), QString(), QString(), warning, QString()}));
  EXPECT_TRUE(View.Balloons.contains(warning.mid(4)));
  TRunNotice notice{QStringLiteral("Docs"), TDestinationKind::Folder, 0, warning.mid(4)};
  EXPECT_TRUE(Notifier->NoticeBody(notice).contains(warning.mid(4)));

  // One version archive per run, each opened by unzip with the password.
  QString listed;
  ASSERT_EQ(Tool({QStringLiteral("versions"), Archive()}, &listed), 0) << listed.toStdString();
  EXPECT_EQ(listed, QStringLiteral("2026-12-14 14:00:00\n2026-12-14 13:00:00\n2026-12-14 12:00:00\n"
                                   "2026-12-14 11:00:00\n2026-12-14 10:00:00\n"));
  for (const QString& name : QDir(Path(QStringLiteral("out/Docs.versions"))).entryList(QDir::Files)) {
    std::string output;
    EXPECT_TRUE(UnzipTestOk(Path(QStringLiteral("out/Docs.versions/") + name).toStdString(), kPassword.toStdString(),
                            &output))
        << name.toStdString() << output;
  }

  // As of each run, and as of a moment between two runs: the copy after that run.
  const QString stored = Path(QStringLiteral("src/docs")).mid(1);
  for (int k = 0; k < 5; ++k) {
    for (const int offset : {0, 1800}) {
      const QString moment = start.addSecs(3600 * k + offset).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      SCOPED_TRACE(moment.toStdString());
      const QString target = Path(QStringLiteral("restored/%1-%2").arg(k).arg(offset));
      QString output;
      ASSERT_EQ(Tool({QStringLiteral("extract"), QStringLiteral("--as-of"), moment, QStringLiteral("-d"), target,
                      Archive()},
                     &output),
                0)
          << output.toStdString();
      const auto restored = TreeOf(target + QLatin1Char('/') + stored);
      EXPECT_EQ(restored.size(), copies[k].size());
      for (const auto& [name, content] : copies[k]) {
        const auto found = restored.find(name);
        if (found == restored.end()) {
          ADD_FAILURE() << "missing " << name.toStdString();
        } else {
          EXPECT_TRUE(found->second == content) << name.toStdString();
        }
      }
      for (const auto& [name, content] : restored)
        EXPECT_TRUE(copies[k].count(name)) << "did not exist then: " << name.toStdString();
    }
  }
  // Before the first run there is nothing to restore.
  QString output;
  EXPECT_EQ(Tool({QStringLiteral("extract"), QStringLiteral("--as-of"), QStringLiteral("2026-12-14 09:59:59"),
                  QStringLiteral("-d"), Path(QStringLiteral("restored/none")), Archive()},
                 &output),
            2);
  EXPECT_TRUE(output.contains(QStringLiteral("нет состояния архива"))) << output.toStdString();
}

TEST_F(VersionsRunTest, VersionsOlderThanTheTaskKeepsThemAreRemovedButNeverTheNewest) {
  Put(QStringLiteral("a.txt"), "first", kOld);
  SettleFolders(kOld);
  AddVersionedTask(2);
  const QDateTime day0(QDate(2026, 12, 1), QTime(8, 0, 0));
  const auto removals = [&] {
    QStringList lines;
    for (const QString& line : RunMessages())
      if (line.contains(QStringLiteral("прежн"))) lines.append(line);
    return lines;
  };
  const auto versions = [&] {
    return QDir(Path(QStringLiteral("out/Docs.versions"))).entryList(QDir::Files, QDir::Name);
  };
  int n = 0;
  const auto change = [&] {
    ++n;
    Put(QStringLiteral("a.txt"), QByteArray("change ") + QByteArray::number(n), kOld + n);
    SettleFolders(kOld);
  };

  RunAt(day0);
  change();
  RunAt(day0.addDays(1));
  change();
  RunAt(day0.addDays(2));  // day 0 is exactly two days old: it stays
  EXPECT_EQ(removals(), QStringList{});
  EXPECT_EQ(versions().size(), 3);
  change();
  RunAt(day0.addDays(3));  // day 0 is three days old now, day 1 two
  EXPECT_EQ(removals(), QStringList{QStringLiteral(" -> Удалена прежняя версия \"2026-12-01 08-00-00.zip\": старше 2 дн.")});
  // A run that changes nothing writes no version; the newest, from day 3, stays however old.
  RunAt(day0.addDays(30));
  EXPECT_EQ(removals(), (QStringList{QStringLiteral(" -> Удалена прежняя версия \"2026-12-03 08-00-00.zip\": старше 2 дн."),
                                     QStringLiteral(" -> Удалена прежняя версия \"2026-12-02 08-00-00.zip\": старше 2 дн.")}));
  EXPECT_EQ(versions(), QStringList{QStringLiteral("2026-12-04 08-00-00.zip")});
  EXPECT_TRUE(QFileInfo::exists(Archive()));
  ExpectReadersAccept(Archive().toStdString(), kPassword.toStdString());
}

}  // namespace
