// Folder tasks run end to end: the real archive writer, checked with unzip,
// 7z and Python's zipfile; the task store, lists and log afterwards.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <set>
#include <string>

#include "archive/update/update_journal.h"
#include "run/archive_target.h"
#include "run_fixture.h"
#include "store/task_store.h"
#include "zip_test_support.h"

namespace {

// Collects the names that Python's zipfile reports into a set, so tests can compare contents in
// any order. A name stored twice would collapse to one here, so the tests that count duplicates
// use the vector from PythonRead instead.
std::set<std::string> Names(const std::string& archive) {
  std::set<std::string> names;
  for (const PyEntry& e : PythonRead(archive)) names.insert(e.Name);
  return names;
}

// The stored name of a file under the test folder: the full path without its leading "/".
std::string Stored(const QString& path) { return path.mid(1).toStdString(); }

// Every test starts from the same tree: an empty out folder for archives, six files under src/docs
// (one of them in the sub subfolder), and src/single.cfg outside it. The names are chosen so that
// masks by extension, by name part and for all files each pick a different subset.
class FolderRunTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    // The output folder has to exist before a run. The build-error test further down points a task
    // at a folder that is missing and expects the build to refuse it.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out"))));
    MakeFile(QStringLiteral("src/docs/a.doc"), "alpha document");
    MakeFile(QStringLiteral("src/docs/b.xls"), "bravo sheet");
    MakeFile(QStringLiteral("src/docs/c.txt"), "charlie text");
    // Between them, report1.txt and notes.report let the mask tests tell a name part from an
    // extension: report is the name of one and the extension of the other.
    MakeFile(QStringLiteral("src/docs/report1.txt"), "report one");
    MakeFile(QStringLiteral("src/docs/notes.report"), "notes");
    MakeFile(QStringLiteral("src/docs/sub/d.doc"), "delta in a subfolder");
    MakeFile(QStringLiteral("src/single.cfg"), "a single file entry");
  }

  // A folder task writes its archive to out/<task name>.zip. The default name matches the task
  // that most tests add.
  QString Archive(const QString& name = QStringLiteral("Docs")) const {
    return Path(QStringLiteral("out/")) + name + QStringLiteral(".zip");
  }
  // The std::string form, which PythonRead and ExpectReadersAccept take.
  std::string ArchiveStd(const QString& name = QStringLiteral("Docs")) const { return Archive(name).toStdString(); }
  QString Docs() const { return Path(QStringLiteral("src/docs")); }
};

// There are two listed paths: the docs folder with mask *.*, and a single file paired with "-".
// Throughout these tests, "-" is the mask given to a path that is a file rather than a folder.
TEST_F(FolderRunTest, RunNowBuildsTheArchiveMarksTheTaskDoneAndLogsEveryStep) {
  const QString single = Path(QStringLiteral("src/single.cfg"));
  AddTask(Task(QStringLiteral("Docs"), 0, {Docs(), single}, {QStringLiteral("*.*"), QStringLiteral("-")},
               Path(QStringLiteral("out"))));
  RunNow(QStringLiteral("Docs"));

  ASSERT_TRUE(QFile::exists(Archive()));
  ExpectReadersAccept(ArchiveStd());
  // ByName keys the entries by name, so each expected name can be counted and its CRC looked up.
  const auto entries = ByName(PythonRead(ArchiveStd()));
  EXPECT_EQ(entries.count("single.cfg"), 1u) << "a file entry is stored under its bare name";
  // Files from a folder keep their absolute path without the leading slash. For this fixture that
  // is the test root followed by src/docs, and the loop appends each file's relative name to it.
  const std::string docs = Stored(Docs());
  for (const char* name : {"/a.doc", "/b.xls", "/c.txt", "/report1.txt", "/notes.report", "/sub/d.doc"})
    EXPECT_EQ(entries.count(docs + name), 1u) << name << " is stored under its full path";
  // The CRC is computed over the data that zipfile decompressed and compared with the CRC of what
  // SetUp wrote. This proves that the bytes of the subfolder's file arrived, not just its name.
  EXPECT_EQ(entries.at(docs + "/sub/d.doc").DataCrc, CrcOf("delta in a subfolder"));

  // The log lines for this run, in order: start, create, one add line per listed path (not per
  // file) in the task's order, then success.
  EXPECT_EQ(RunMessages(), (QStringList{
                               QStringLiteral(" -> Выполняю задание \"Docs\""),
                               QStringLiteral(" -> Создаю архив"),
                               QStringLiteral(" -> Добавляю \"") + Docs() + QStringLiteral("\""),
                               QStringLiteral(" -> Добавляю \"") + single + QStringLiteral("\""),
                               QStringLiteral(" -> Архив \"Docs\" успешно создан!"),
                           }));
  // Busy and RunUnderWay have both cleared by the time RunNow returns, so the run is fully over
  // and another one could start.
  EXPECT_FALSE(Controller->Busy);
  EXPECT_FALSE(Runner->RunUnderWay());
  const int row = RowOf(QStringLiteral("Docs"));
  ASSERT_GE(row, 0);
  // The done word is checked twice: in the task row on screen, and in what the store reads back
  // from disk.
  EXPECT_EQ(Controller->TaskRows[row].Status(), DoneWord);
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);
  // There is one file row per listed path, and both rows end as processed.
  ASSERT_EQ(Controller->FileRows.size(), 2);
  for (const TFileRow& file : Controller->FileRows) EXPECT_EQ(file.Status, ProcessedWord);
  // Each entry was shown as it was taken up; the start and end balloons went out.
  EXPECT_EQ(View.SelectedFileRows, (QVector<int>{0, 1}));
  EXPECT_EQ(View.Balloons, (QStringList{QStringLiteral("Выполняю задание \"Docs\" ..."),
                                        QStringLiteral("Задание \"Docs\" успешно выполнено!")}));
}

// One mask case: the mask text as typed into the task, and the names relative to src/docs that the
// archive must hold. In the all-files sets, "sub/" stands for the folder entry.
struct TMaskRun {
  const char* MaskText;
  std::set<std::string> Files;  // under src/docs
};

// Runs the mask test once for each TMaskRun value given below.
class FolderMaskTest : public FolderRunTest, public ::testing::WithParamInterface<TMaskRun> {};

// The expected set is built as Stored(Docs()) + "/" + each relative name, and the archive's names
// must equal it exactly: no extra entry and none missing.
TEST_P(FolderMaskTest, AddsWhatTheMaskTextSelects) {
  const TMaskRun& run = GetParam();
  AddTask(Task(QStringLiteral("Docs"), 0, {Docs()}, {QString::fromUtf8(run.MaskText)}, Path(QStringLiteral("out"))));
  RunNow(QStringLiteral("Docs"));
  std::set<std::string> expected;
  for (const std::string& f : run.Files) expected.insert(Stored(Docs()) + "/" + f);
  EXPECT_EQ(Names(ArchiveStd()), expected);
  ExpectReadersAccept(ArchiveStd());
}

// All files also takes the folder in as an entry of its own.
const std::set<std::string> AllDocs = {"a.doc",        "b.xls", "c.txt",    "report1.txt",
                                       "notes.report", "sub/",  "sub/d.doc"};

INSTANTIATE_TEST_SUITE_P(
    MaskTexts, FolderMaskTest,
    ::testing::Values(TMaskRun{"*.doc, *.xls", {"a.doc", "b.xls", "sub/d.doc"}},
                      TMaskRun{"doc xls", {"a.doc", "b.xls", "sub/d.doc"}},
                      // The name part becomes an extension mask of its own.
                      TMaskRun{"report*.txt", {"c.txt", "report1.txt", "notes.report"}},
                      TMaskRun{"*.*", AllDocs}, TMaskRun{"", AllDocs}));

// The build's progress reaches the window as a share of the whole task
// (two entries, the folder's two masks each a transaction of its own), at
// most about thirty times a second however many blocks are written, and is
// gone when the run ends.
TEST_F(FolderRunTest, BuildProgressReachesTheWindowPacedAndEndsWithTheRun) {
  // resize extends the file with zero bytes up to 64 MiB. That gives the writer enough blocks that
  // frames would come far faster than the pacing allows if nothing held them back.
  QFile big(Path(QStringLiteral("src/big.bin")));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(64 * 1024 * 1024));
  big.close();
  // The docs folder carries two masks, *.doc and *.txt, and the big file is a second listed path
  // with mask "-".
  AddTask(Task(QStringLiteral("Docs"), 0, {Docs(), Path(QStringLiteral("src/big.bin"))},
               {QStringLiteral("*.doc,*.txt"), QStringLiteral("-")}, Path(QStringLiteral("out"))));
  QElapsedTimer clock;
  clock.start();
  QVector<qint64> moments;
  QStringList statuses;
  // Records when each progress frame reaches the view, and the task row's status text at that
  // moment. These are used to check the pacing, and that the row's percentage follows the bar.
  View.OnProgress = [&](qint64) {
    moments.append(clock.elapsed());
    statuses.append(Controller->TaskRows.value(RowOf(QStringLiteral("Docs"))).Status());
  };
  RunNow(QStringLiteral("Docs"));

  const QVector<qint64>& positions = View.ProgressPositions;
  ASSERT_GE(positions.size(), 2);
  EXPECT_EQ(positions.last(), View.ProgressMaximum) << "the bar ends full";
  // Positions never decrease. Every gap except the one before the last frame is at least 30 ms,
  // which caps the rate at about 33 frames a second.
  for (qsizetype i = 1; i < positions.size(); ++i) {
    EXPECT_GE(positions[i], positions[i - 1]) << "the bar went back at " << i;
    // The last frame shows at once; the others wait for their turn.
    if (i + 1 < positions.size()) {
      EXPECT_GE(moments[i] - moments[i - 1], 30) << "frame " << i;
    }
  }
  for (qsizetype i = 0; i < statuses.size(); ++i) {
    // Integer division truncates. For example, a position of 2 with a maximum of 3 gives 200 / 3 =
    // 66, so the row must read 66%, not 67%.
    const qint64 percent = positions[i] * 100 / View.ProgressMaximum;
    EXPECT_EQ(statuses[i], QStringLiteral("Выполняется... %1%").arg(percent));
  }
  // The tray hint starts at 0%, passes through 100%, and ends as the bare title once the run is
  // over.
  ASSERT_FALSE(View.TrayHints.isEmpty());
  EXPECT_EQ(View.TrayHints.first(), QStringLiteral("Arkwell — задание \"Docs\": 0%"));
  EXPECT_TRUE(View.TrayHints.contains(QStringLiteral("Arkwell — задание \"Docs\": 100%")));
  EXPECT_EQ(View.TrayHints.last(), QStringLiteral("Arkwell"));
  // The bar is hidden again once the run has ended.
  EXPECT_FALSE(View.ProgressVisible);
  EXPECT_EQ(Controller->TaskRows[RowOf(QStringLiteral("Docs"))].Status(), DoneWord);
}

// Masks pair with paths by position: *.xls on docs picks only b.xls, and *.* on more takes both of
// its files. more has no subfolder, so no folder entry appears.
TEST_F(FolderRunTest, OneExtensionFolderThenAllFilesFolder) {
  MakeFile(QStringLiteral("src/more/x.bin"), "x");
  MakeFile(QStringLiteral("src/more/y.doc"), "y");
  const QString more = Path(QStringLiteral("src/more"));
  AddTask(Task(QStringLiteral("Docs"), 0, {Docs(), more}, {QStringLiteral("*.xls"), QStringLiteral("*.*")},
               Path(QStringLiteral("out"))));
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(Names(ArchiveStd()),
            (std::set<std::string>{Stored(Docs()) + "/b.xls", Stored(more) + "/x.bin", Stored(more) + "/y.doc"}));
}

// The first run must store all seven names, so that the counts after the second run mean
// something.
TEST_F(FolderRunTest, SecondRunReplacesAppendsAndKeepsEntries) {
  AddTask(Task(QStringLiteral("Docs"), 0, {Docs()}, {QStringLiteral("*.*")}, Path(QStringLiteral("out"))));
  RunNow(QStringLiteral("Docs"));
  const std::string docs = Stored(Docs());
  ASSERT_EQ(Names(ArchiveStd()).size(), AllDocs.size());

  // Before the second run, a.doc is rewritten, e.doc is created and c.txt is deleted. The archive
  // is then updated in place rather than rebuilt.
  MakeFile(QStringLiteral("src/docs/a.doc"), "alpha document, second edition");
  MakeFile(QStringLiteral("src/docs/e.doc"), "echo, new since the first run");
  ASSERT_TRUE(QFile::remove(Path(QStringLiteral("src/docs/c.txt"))));
  RunNow(QStringLiteral("Docs"));

  const std::vector<PyEntry> entries = PythonRead(ArchiveStd());
  const auto byName = ByName(entries);
  // entries is the vector, not a set, so a name stored twice would raise the count above seven
  // plus the new e.doc.
  EXPECT_EQ(entries.size(), AllDocs.size() + 1) << "one archive, no entry twice";
  EXPECT_EQ(byName.at(docs + "/a.doc").DataCrc, CrcOf("alpha document, second edition"));
  EXPECT_EQ(byName.at(docs + "/e.doc").DataCrc, CrcOf("echo, new since the first run"));
  // The deleted file's old entry keeps its first-run content.
  EXPECT_EQ(byName.at(docs + "/c.txt").DataCrc, CrcOf("charlie text")) << "a deleted file's entry stays";
  ExpectReadersAccept(ArchiveStd());
  // No second archive and no leftover file sits next to Docs.zip after the update.
  EXPECT_EQ(QDir(Path(QStringLiteral("out"))).entryList(QDir::Files), QStringList{QStringLiteral("Docs.zip")});
}

// The text cycles through 97 distinct lines over 4000 rows. This makes it compress well enough
// that the deflate levels give clearly different sizes.
TEST_F(FolderRunTest, LevelsMapOntoStoredFastestNormalAndMaximum) {
  QByteArray text;
  for (int i = 0; i < 4000; ++i) text += "line " + QByteArray::number(i % 97) + " of a compressible text file\n";
  MakeFile(QStringLiteral("src/big/text.log"), text);
  const QString big = Path(QStringLiteral("src/big"));
  std::map<int, uint64_t> sizes;
  // Each level gets its own task and archive (L0 to L3), so each size comes from a separate run.
  for (const int level : {0, 1, 2, 3}) {
    const QString name = QStringLiteral("L%1").arg(level);
    TBackupTask task = Task(name, 0, {big}, {QStringLiteral("*.*")}, Path(QStringLiteral("out")));
    task.Level = level;
    AddTask(task);
    RunNow(name);
    const std::vector<PyEntry> entries = PythonRead(ArchiveStd(name));
    ASSERT_EQ(entries.size(), 1u);
    // In the ZIP format, method 0 is stored and method 8 is deflate. Only level 0 stores.
    EXPECT_EQ(entries[0].Method, level == 0 ? 0u : 8u) << "Level " << level;
    EXPECT_EQ(entries[0].DataCrc, CrcOf(text.toStdString()));
    sizes[level] = entries[0].CompressedSize;
  }
  // The level numbers are not in order of strength. Stored data keeps the exact text size, 2
  // compresses least, and 3 compresses at least as well as 1.
  EXPECT_EQ(sizes[0], static_cast<uint64_t>(text.size())) << "Level 0 stores";
  EXPECT_GT(sizes[2], sizes[1]) << "Level 2 is the fastest (least compression)";
  EXPECT_GE(sizes[1], sizes[3]) << "Level 3 is the maximum";
}

// FolderArchivePath is called directly, with and without a trailing slash, and both forms must
// give out/Docs.zip. The run then uses the slash form; *.doc picks a.doc and sub/d.doc, hence two
// names.
TEST_F(FolderRunTest, OutPutDirWithAndWithoutTrailingSeparatorGiveTheSameArchive) {
  EXPECT_EQ(FolderArchivePath(Path(QStringLiteral("out")), QStringLiteral("Docs")), Archive());
  EXPECT_EQ(FolderArchivePath(Path(QStringLiteral("out/")), QStringLiteral("Docs")), Archive());
  AddTask(Task(QStringLiteral("Docs"), 0, {Docs()}, {QStringLiteral("*.doc")}, Path(QStringLiteral("out/"))));
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(Names(ArchiveStd()).size(), 2u);
}

// With no paths and no masks, the run still writes a valid archive. 22 bytes is the size of a ZIP
// end-of-central-directory record without a comment, which is the whole file when there are no
// entries.
TEST_F(FolderRunTest, ZeroEntriesGiveAnEmptyArchiveAndTheRunCompletes) {
  AddTask(Task(QStringLiteral("Docs"), 0, {}, {}, Path(QStringLiteral("out"))));
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(QFileInfo(Archive()).size(), 22) << "the bare end record";
  EXPECT_TRUE(Names(ArchiveStd()).empty());
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);
}

// Every path the task lists is missing: the run fails, makes no archive and
// is not marked done, so its files show as not processed.
TEST_F(FolderRunTest, OnlyMissingListedPathsFailTheRunWithNoArchive) {
  // One missing file and one missing folder. Unlike the zero-entries case above, paths that are
  // all absent stop the run instead of producing an empty archive.
  const QString absent = Path(QStringLiteral("src/absent.doc"));
  AddTask(Task(QStringLiteral("Docs"), 0, {absent, Path(QStringLiteral("src/no-folder"))},
               {QStringLiteral("-"), QStringLiteral("*.*")}, Path(QStringLiteral("out"))));
  RunNow(QStringLiteral("Docs"));
  EXPECT_FALSE(QFile::exists(Archive()));
  ASSERT_EQ(Controller->FileRows.size(), 2);
  EXPECT_EQ(Controller->FileRows[0].Status, NotProcessedWord);
  EXPECT_EQ(Controller->FileRows[1].Status, NotProcessedWord);
  EXPECT_EQ(RunMessages().last(),
            QStringLiteral(" -> Задание \"Docs\" не выполнено: не найден ни один исходный файл или папка"));
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, NotDoneWord);
}

// Type 1 with EveryDay set makes a daily task. DateDone is taken from the fixture's clock.
TEST_F(FolderRunTest, RepeatingTaskGetsTodayWithATrailingSpaceThatReloadDrops) {
  TBackupTask task = Task(QStringLiteral("Daily"), 0, {Docs()}, {QStringLiteral("*.doc")}, Path(QStringLiteral("out")));
  task.Type = 1;
  task.EveryDay = QStringLiteral("10:00:00");
  AddTask(task);
  RunNow(QStringLiteral("Daily"));
  // The raw base file keeps a space before the CRLF after the date, and ReadTask returns the date
  // without it.
  EXPECT_TRUE(BaseDatText().contains(QStringLiteral("DateDone=14.12.2026 \r\n")));
  const TBackupTask stored = Controller->Store().ReadTask(QStringLiteral("Daily"));
  EXPECT_EQ(stored.DateDone, QStringLiteral("14.12.2026"));
  EXPECT_EQ(stored.Done, DoneWord);

  // Run again the same day: marked done again, and the scheduler's tick at
  // its time does not run it a second time.
  Clock.Set(QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)));
  // The log's line count is taken before the tick. If it is unchanged afterwards, the tick ran
  // nothing.
  const qsizetype lines = Controller->Log.Lines().size();
  // The list is reloaded first, so the tick works from what the store now holds about the task.
  Controller->ReloadTaskList();
  Controller->Tick();
  EXPECT_EQ(Controller->Log.Lines().size(), lines);
}

// Task as built here gives a one-time task.
TEST_F(FolderRunTest, OnceTaskEndsWithDoneAsTheLastKeyAndIsNotRunAtItsTime) {
  AddTask(Task(QStringLiteral("Once"), 0, {Docs()}, {QStringLiteral("*.doc")}, Path(QStringLiteral("out"))));
  RunNow(QStringLiteral("Once"));
  const QString text = BaseDatText();
  // The section runs from its header to the first blank line (CRLF CRLF) after it. Done= must be
  // the last key inside that span.
  const qsizetype section = text.indexOf(QStringLiteral("[Once]"));
  const qsizetype end = text.indexOf(QStringLiteral("\r\n\r\n"), section);
  EXPECT_TRUE(text.mid(section, end - section).endsWith(QStringLiteral("Done=Выполнено")));

  // The clock moves far past the run, to the task's time of day, yet the tick must still log
  // nothing, because the task is already done.
  Clock.Set(QDateTime(QDate(2030, 1, 1), QTime(10, 0, 0)));
  const qsizetype lines = Controller->Log.Lines().size();
  Controller->ReloadTaskList();
  Controller->Tick();
  EXPECT_EQ(Controller->Log.Lines().size(), lines);
}

// The view's hook fires as each file row is selected during the run. At row 0 it switches the
// selection to Other, mid-build.
TEST_F(FolderRunTest, ClickOnAnotherTaskDuringTheBuildStillCompletesTheRunsTask) {
  AddTask(Task(QStringLiteral("Docs"), 0, {Docs(), Path(QStringLiteral("src/single.cfg"))},
               {QStringLiteral("*.*"), QStringLiteral("-")}, Path(QStringLiteral("out"))));
  AddTask(Task(QStringLiteral("Other"), 0, {Path(QStringLiteral("src/single.cfg"))}, {QStringLiteral("-")},
               Path(QStringLiteral("out"))));
  View.OnSelectFileRow = [&](int row) {
    if (row == 0) Controller->SelectRow(RowOf(QStringLiteral("Other")));
  };
  RunNow(QStringLiteral("Docs"));

  // The mark goes to the task being run, not to the selected one. Other stays not done both in the
  // store and in its row.
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Other")).Done, NotDoneWord);
  // The seven names from the folder plus single.cfg.
  EXPECT_EQ(Names(ArchiveStd()).size(), AllDocs.size() + 1);
  EXPECT_EQ(Controller->TaskRows[RowOf(QStringLiteral("Docs"))].Status(), DoneWord);
  EXPECT_EQ(Controller->TaskRows[RowOf(QStringLiteral("Other"))].Status(), NotDoneWord);
  EXPECT_EQ(View.Balloons.last(), QStringLiteral("Задание \"Docs\" успешно выполнено!"));
  // After the run, the current task is still Docs.
  EXPECT_EQ(Controller->CurrentTaskName, QStringLiteral("Docs"));
}

// While the build runs, the hook adds a task straight to the store. Writing Docs' done mark
// afterwards must keep that new section.
TEST_F(FolderRunTest, TaskEditedDuringTheBuildKeepsTheEditAndAnotherTaskAddedSurvives) {
  AddTask(Task(QStringLiteral("Docs"), 0, {Docs()}, {QStringLiteral("*.*")}, Path(QStringLiteral("out"))));
  View.OnSelectFileRow = [&](int) {
    TBackupTask added = Task(QStringLiteral("Added"), 0, {}, {}, Path(QStringLiteral("out")));
    Controller->Store().AddTask(added);
  };
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);
  EXPECT_TRUE(Controller->Store().ReadSectionNames().contains(QStringLiteral("Added")));
}

// Docs is deleted from the store mid-build. The run logs that its mark was not written and does
// not put the section back, and Busy still clears.
TEST_F(FolderRunTest, TaskDeletedDuringTheBuildIsNotWrittenBack) {
  AddTask(Task(QStringLiteral("Docs"), 0, {Docs()}, {QStringLiteral("*.*")}, Path(QStringLiteral("out"))));
  View.OnSelectFileRow = [&](int) { Controller->Store().DeleteTask(QStringLiteral("Docs")); };
  RunNow(QStringLiteral("Docs"));
  EXPECT_FALSE(Controller->Store().ReadSectionNames().contains(QStringLiteral("Docs")));
  EXPECT_TRUE(RunMessages().contains(
      QStringLiteral(" -> Задание \"Docs\" удалено во время выполнения: отметка о выполнении не записана")));
  EXPECT_FALSE(Controller->Busy);
}

// Each of these names is refused before any path is built from it, so the run ends at once and is
// not marked done.
TEST_F(FolderRunTest, UnusableTaskNamesAreRefusedBeforeAnyPath) {
  for (const QString& name : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("a/b"), QStringLiteral("x\\y")}) {
    SCOPED_TRACE(name.toStdString());
    AddTask(Task(name, 0, {Docs()}, {QStringLiteral("*.*")}, Path(QStringLiteral("out/inner"))));
    RunNow(name);
    EXPECT_EQ(RunMessages().last(), QStringLiteral(" -> Задание \"") + name +
                                        QStringLiteral("\" не выполнено: его имя нельзя использовать как имя файла архива"));
    EXPECT_FALSE(Controller->Busy);
    EXPECT_EQ(Controller->Store().ReadTask(name).Done, NotDoneWord);
  }
  // Nothing at all was made inside out, not even the inner folder, and no out.zip appeared beside
  // it.
  EXPECT_TRUE(QDir(Path(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("out.zip"))));
}

// An empty file where the archive goes is replaced by a new, readable archive, and the run is
// marked done.
TEST_F(FolderRunTest, ZeroByteFileAtTheArchivePathIsReplaced) {
  MakeFile(QStringLiteral("out/Docs.zip"), QByteArray());
  AddTask(Task(QStringLiteral("Docs"), 0, {Docs()}, {QStringLiteral("*.doc")}, Path(QStringLiteral("out"))));
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(Names(ArchiveStd()).size(), 2u);
  ExpectReadersAccept(ArchiveStd());
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);
}

TEST_F(FolderRunTest, OtherFileAtTheArchivePathIsLeftUntouchedAndTheRunFails) {
  // Not a ZIP, though it holds a local header signature further on.
  const QByteArray photo = QByteArray("\xFF\xD8\xFF\xE0 not an archive PK\x03\x04 inside", 38);
  // These bytes are put at the archive's path before the run.
  MakeFile(QStringLiteral("out/Docs.zip"), photo);
  AddTask(Task(QStringLiteral("Docs"), 0, {Docs()}, {QStringLiteral("*.doc")}, Path(QStringLiteral("out"))));
  RunNow(QStringLiteral("Docs"));
  QFile file(Archive());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file is unchanged, byte for byte.
  EXPECT_EQ(file.readAll(), photo);
  EXPECT_EQ(RunMessages().last(), QStringLiteral(" -> Архив \"Docs\" не создан: файл \"") + Archive() +
                                      QStringLiteral("\" не является ZIP-архивом и оставлен без изменений"));
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, NotDoneWord);
  EXPECT_FALSE(Controller->Busy);
}

// The output folder does not exist. The build fails right after the start line, so only two
// messages are logged.
TEST_F(FolderRunTest, BuildErrorEndsTheRunWithItsTextAndNoMark) {
  AddTask(Task(QStringLiteral("Docs"), 0, {Docs()}, {QStringLiteral("*.*")}, Path(QStringLiteral("no/such/folder"))));
  RunNow(QStringLiteral("Docs"));
  const QStringList messages = RunMessages();
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[1], QStringLiteral(" -> Архив \"Docs\" не создан: папка не найдена: \"") +
                             Path(QStringLiteral("no/such/folder")) + QStringLiteral("\""));
  EXPECT_FALSE(Controller->Busy);
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, NotDoneWord);
  EXPECT_EQ(Controller->TaskRows[RowOf(QStringLiteral("Docs"))].Status(), ErrorWord)
      << "a run that is over no longer shows as running: the row says it failed";
  // The failure balloon reuses the error text without its leading " -> ": mid(4) drops those four
  // characters.
  EXPECT_EQ(View.Balloons.last(), QStringLiteral("Задание \"Docs\" не выполнено: ") + messages[1].mid(4))
      << "no end notice, a failure notice";
}

// A file that fails in a run-now goes through the view's box; "Повторить"
// reads it again once the user has put it back.
TEST_F(FolderRunTest, AFailingFileGoesThroughTheViewsBoxAndRetryReadsItAgain) {
  // VanishWhenTheBuildStarts takes b.xls away once the build is under way, so reading it fails and
  // the view's box is shown.
  const QString sheet = Path(QStringLiteral("src/docs/b.xls"));
  AddTask(Task(QStringLiteral("Docs"), 0, {Docs()}, {QStringLiteral("*.*")}, Path(QStringLiteral("out"))));
  VanishWhenTheBuildStarts({sheet});
  View.FailureAnswer = IMainView::TFailureAnswer::Retry;
  // The box answers Retry. While it is up, the file is written back with new content.
  View.WhileAsking = [&] { MakeFile(QStringLiteral("src/docs/b.xls"), "bravo, put back"); };
  RunNow(QStringLiteral("Docs"));
  ASSERT_EQ(View.FailurePrompts.size(), 1);
  EXPECT_EQ(View.FailurePrompts[0],
            QStringLiteral("Не удалось добавить в архив файл \"") + sheet + QStringLiteral("\":\nфайл не найден."));
  EXPECT_EQ(View.FailureTitles[0], QStringLiteral("Arkwell"));
  // The archive holds the new content, which shows that the retry read the file afresh.
  EXPECT_EQ(ByName(PythonRead(ArchiveStd())).at(Stored(sheet)).DataCrc, CrcOf("bravo, put back"));
  EXPECT_EQ(RunMessages().last(), QStringLiteral(" -> Архив \"Docs\" успешно создан!"));
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);
}

// With a password, the archive must open with that password in all three readers.
TEST_F(FolderRunTest, EncryptedArchiveOpensWithTheTasksPassword) {
  TBackupTask task = Task(QStringLiteral("Docs"), 0, {Docs()}, {QStringLiteral("*.doc")}, Path(QStringLiteral("out")));
  task.Password = QStringLiteral("Secret-42");
  AddTask(task);
  RunNow(QStringLiteral("Docs"));
  const std::vector<PyEntry> entries = PythonRead(ArchiveStd(), "Secret-42");
  ASSERT_EQ(entries.size(), 2u);
  for (const PyEntry& e : entries) {
    // Bit 0 of the general purpose flag marks an entry as encrypted. The stored CRC still matches
    // the CRC of the decrypted data.
    EXPECT_EQ(e.Flags & 1u, 1u) << e.Name;
    EXPECT_EQ(e.Crc, e.DataCrc) << e.Name;
  }
  ExpectReadersAccept(ArchiveStd(), "Secret-42");
}

// Destination 3 is one the runner does not act on: no log line, no balloon, no busy state, and no
// file in out.
TEST_F(FolderRunTest, UnknownDestinationDoesNothingAtAll) {
  AddTask(Task(QStringLiteral("Odd"), 3, {Docs()}, {QStringLiteral("*.*")}, Path(QStringLiteral("out"))));
  const qsizetype lines = Controller->Log.Lines().size();
  RunNow(QStringLiteral("Odd"));
  EXPECT_EQ(Controller->Log.Lines().size(), lines);
  EXPECT_TRUE(View.Balloons.isEmpty());
  EXPECT_FALSE(Controller->Busy);
  EXPECT_TRUE(QDir(Path(QStringLiteral("out"))).entryList(QDir::Files).isEmpty());
}

}  // namespace

namespace {

// Returns the file's whole contents, or an empty array when it can't be opened. Used to compare
// contents before and after a run.
QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The journal beside an archive names what stops its updates: an update
// that was cut short and whose tail copy is gone since (a reboot emptied its
// folder), or a folder where the journal belongs. The run fails with the
// journal named; the archive and the journal stay as they are.
TEST_F(FolderRunTest, JournalThatStopsUpdatesFailsTheRunWithTheJournalNamed) {
  // The first run makes a good archive. Its bytes are kept to compare against after each failing
  // run.
  AddTask(Task(QStringLiteral("Docs"), 0, {Docs()}, {QStringLiteral("*.doc")}, Path(QStringLiteral("out"))));
  RunNow(QStringLiteral("Docs"));
  ASSERT_TRUE(QFile::exists(Archive()));
  const QString journal = Archive() + QStringLiteral(".journal");
  const QByteArray archive = FileBytes(Archive());
  // Each case has a label for the trace, whether the journal's place holds a folder, and the text
  // that must follow the build's failure prefix.
  const struct {
    const char* What;
    bool Folder;
    QString Line;
  } cases[] = {
      {"the tail copy lost", false,
       QStringLiteral("прерванное обновление архива нельзя отменить: копия конца архива утеряна; "
                      "архив и журнал оставлены без изменений: \"") +
           journal + QStringLiteral("\"")},
      {"a folder at the journal's place", true,
       QStringLiteral("на месте файла находится папка: \"") + journal + QStringLiteral("\"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Folder) {
      ASSERT_TRUE(QDir().mkpath(journal));
    } else {
      // An armed record whose tail copy is a file that was never made, with an old end equal to
      // the archive's size. This is an update cut short whose tail copy is gone.
      arkwell::archive::TZAJournalRecord record;
      record.TailPath = Path(QStringLiteral("run/FCgone")).toStdString();
      record.CutPosition = 10;
      record.OldEnd = static_cast<uint64_t>(archive.size());
      record.Armed = true;
      arkwell::archive::WriteJournal(journal.toStdString(), record);
    }
    // The journal's bytes are taken before the run, to compare with after it.
    const QByteArray journalBytes = FileBytes(journal);
    RunNow(QStringLiteral("Docs"));
    EXPECT_EQ(RunMessages().last(),
              QStringLiteral(" -> Архив \"Docs\" не создан: ") + c.Line);
    EXPECT_EQ(FileBytes(Archive()), archive) << "the archive stays as it is";
    // The folder case still has a folder there, and the file case still has a file.
    EXPECT_TRUE(QFileInfo(journal).isDir() == c.Folder);
    EXPECT_EQ(FileBytes(journal), journalBytes) << "the journal stays as it is";
    // Each case removes its journal, so the next one starts with only the archive present.
    if (c.Folder)
      ASSERT_TRUE(QDir(journal).removeRecursively());
    else
      ASSERT_TRUE(QFile::remove(journal));
  }
}

}  // namespace
