/*
 * Tests for TTaskStore, which keeps backup tasks in a masked Base.dat through TCryptMemIniFile.
 * Each task is stored as a section under its name, plus a "Files" section and a "Mask" section.
 * The tests pin down the key order for each kind, how done marks and resets are written, how
 * passwords are sealed through credential protection, how the encoding falls back, the optional
 * cache that skips unneeded writes, and how a failed write leaves the old file intact. Each test
 * runs in the isolated home that TTestHome provides.
 */
#include "store/task_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "../platform/test_support.h"
#include "platform/credential_protection.h"
#include "platform/stored_text.h"

namespace {

// Unmasks the file's bytes, then decodes them as either CP1251 or UTF-8 with a byte-order mark.
QString PlainText(const QString& path) {
  QByteArray bytes = ReadBytes(path);
  TCryptMemIniFile::Scramble(bytes);
  return DecodeStoredText(bytes);
}

// A task of kind 1 that the tests change one field at a time.
TBackupTask DailyTask(const QString& name) {
  TBackupTask task;
  task.Name = name;
  task.Type = 1;
  task.EveryDay = QStringLiteral("23:00:00");
  task.OutPutDir = QStringLiteral("/media/backup");
  task.Files = QStringList{QStringLiteral("/home/user/Docs")};
  task.Masks = QStringList{QStringLiteral("*.*")};
  return task;
}

// A rename that replaces the file gives it a new inode, while writing in place or not writing
// keeps the old one. The tests use this to tell a replacing write from no write.
ino_t InodeOf(const QString& path) {
  struct stat info {};
  ::stat(QFile::encodeName(path).constData(), &info);
  return info.st_ino;
}

}  // namespace

class TaskStoreTest : public ::testing::Test {
 protected:
  // Home is declared before Store, so the home exists when Store is built from Path().
  TTestHome Home;
  QString Path() const { return Home.Home() + QStringLiteral("Base.dat"); }
  TTaskStore Store{Path()};
};

TEST_F(TaskStoreTest, DailyTaskIsWrittenKeyByKeyInOrder) {
  TBackupTask task;
  task.Name = QStringLiteral("A");
  task.Type = 1;
  task.Level = 0;
  task.EveryDay = QStringLiteral("23:00:00");
  task.Date = QStringLiteral("01.01.2027");  // not of this kind: not written
  task.TypeOutput = 0;
  task.OutPutDir = QStringLiteral("E:\\Backup");
  task.PrivodName = 3;  // not a disc task: not written
  task.Files = QStringList{QStringLiteral("D:\\Docs")};
  task.Masks = QStringList{QStringLiteral("*.*")};
  // The file does not exist yet, so this checks that AddTask creates it.
  ASSERT_FALSE(QFileInfo::exists(Path()));
  Store.AddTask(task);
  // The keys are written in a fixed order. Password is empty, Done holds NotDoneWord, and DateDone
  // is empty. Count comes after the file entries, and the mask section has no Count.
  EXPECT_EQ(
      PlainText(Path()),
      QStringLiteral("[A]\r\nType=1\r\nLevel=0\r\nPassword=\r\nDone=Не выполнено\r\nDateDone=\r\n"
                     "EveryDay=23:00:00\r\nTypeOutput=0\r\nOutPutDir=E:\\Backup\r\n\r\n"
                     "[FilesA]\r\n1=D:\\Docs\r\nCount=1\r\n\r\n"
                     "[MaskA]\r\n1=*.*\r\n\r\n"));
}

TEST_F(TaskStoreTest, EveryKindWritesItsOwnScheduleKeys) {
  struct Case {
    int Type;
    int Output;
    QString Keys;
  };
  // Kind 0 writes Date and Time, kind 2 writes EveryWeek and TimeWeek, kind 3 writes EveryMonth
  // and TimeMonth, and kind 7 writes no schedule keys. PrivodName follows OutPutDir only for
  // output 1.
  const Case cases[] = {
      {0, 2,
       QStringLiteral(
           "Type=0|Level=2|Password=|Done=Не выполнено|DateDone=|Date=14.12.2026|Time=09:05:03|"
           "TypeOutput=2|OutPutDir=")},
      {2, 1,
       QStringLiteral(
           "Type=2|Level=2|Password=|Done=Не выполнено|DateDone=|EveryWeek=7|TimeWeek=10:00:00|"
           "TypeOutput=1|OutPutDir=|PrivodName=-1")},
      {3, 0,
       QStringLiteral(
           "Type=3|Level=2|Password=|Done=Не выполнено|DateDone=|EveryMonth=31|TimeMonth="
           "00:00:01|TypeOutput=0|OutPutDir=")},
      {7, 0,
       QStringLiteral(
           "Type=7|Level=2|Password=|Done=Не выполнено|DateDone=|TypeOutput=0|OutPutDir=")},
  };
  for (const Case& c : cases) {
    TBackupTask task;
    task.Name = QStringLiteral("K%1").arg(c.Type);
    task.Type = c.Type;
    task.Level = 2;
    task.Date = QStringLiteral("14.12.2026");
    task.Time = QStringLiteral("09:05:03");
    task.EveryWeek = 7;
    task.TimeWeek = QStringLiteral("10:00:00");
    task.EveryMonth = 31;
    task.TimeMonth = QStringLiteral("00:00:01");
    task.TypeOutput = c.Output;
    task.PrivodName = -1;
    Store.AddTask(task);
    EXPECT_EQ(Store.Load().ReadSectionLines(task.Name).join(QLatin1Char('|')), c.Keys) << c.Type;
    const TBackupTask back = Store.ReadTask(task.Name);
    EXPECT_EQ(back.Type, c.Type);
    // PrivodName reads back as -1 only where it was written. For other outputs the key is absent
    // and reads as 0.
    EXPECT_EQ(back.PrivodName, c.Output == 1 ? -1 : 0);
  }
}

TEST_F(TaskStoreTest, HandWrittenBaseListsTasksInFileOrder) {
  // Written by an independent tool: CP1251 text, every byte XOR 0x5A.
  const char* script = R"PY(
import sys
text = ("[Ежедневная копия]\r\nType=1\r\nLevel=1\r\nPassword=plain pw\r\nDone=Выполнено\r\n"
        "DateDone=13.12.2026\r\nEveryDay=07:30:00\r\nTypeOutput=0\r\nOutPutDir=/media/usb\r\n\r\n"
        "[FilesЕжедневная копия]\r\n1=/home/user/Документы\r\n2=/home/user/notes.txt\r\nCount=2\r\n\r\n"
        "[MaskЕжедневная копия]\r\n1=*.doc,*.xls\r\n2=-\r\n\r\n"
        "[Once]\r\nType=0\r\nLevel=0\r\nPassword=\r\nDone=Не выполнено\r\nDateDone=\r\n"
        "Date=14.12.2026\r\nTime=09:05:03\r\nTypeOutput=1\r\nOutPutDir=\r\nPrivodName=0\r\n\r\n"
        "[FilesOnce]\r\n1=/srv\r\nCount=1\r\n\r\n[MaskOnce]\r\n1=*.*\r\n\r\n"
        "[Weekly]\r\nType=2\r\nDone=Не выполнено\r\nEveryWeek=5\r\nTimeWeek=18:00:00\r\n\r\n"
        "[Monthly]\r\nType=3\r\nDone=Выполнено\r\nEveryMonth=1\r\nTimeMonth=00:00:00\r\n")
data = bytes(b ^ 0x5A for b in text.encode("cp1251"))
open(sys.argv[1], "wb").write(data)
)PY";
  // Runs a system Python so the base file comes from code independent of the store. The test fails
  // if the script exits with anything but 0.
  ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral("-c"), QString::fromUtf8(script), Path()}),
            0);

  const QStringList sections = Store.ReadSectionNames();
  // Daily and Once have three sections each, while Weekly and Monthly have no Files or Mask
  // section, which makes 8.
  ASSERT_EQ(sections.size(), 8);
  QStringList tasks;
  for (const QString& s : sections) {
    // IsTaskSection removes the Files and Mask sections, leaving the tasks in file order.
    if (TTaskStore::IsTaskSection(s)) tasks << s;
  }
  EXPECT_EQ(tasks, (QStringList{QStringLiteral("Ежедневная копия"), QStringLiteral("Once"),
                                QStringLiteral("Weekly"), QStringLiteral("Monthly")}));

  // The lookup ignores case, and the task comes back under the name as stored.
  const TBackupTask daily = Store.ReadTask(QStringLiteral("ежедневная КОПИЯ"));
  EXPECT_EQ(daily.Name, QStringLiteral("Ежедневная копия"));
  EXPECT_EQ(KindWord(daily.Type), QStringLiteral("Ежедневно"));
  EXPECT_EQ(daily.Level, 1);
  EXPECT_EQ(daily.Password, QStringLiteral("plain pw")) << "a plain stored password still reads";
  EXPECT_EQ(daily.Done, DoneWord);
  EXPECT_EQ(daily.DateDone, QStringLiteral("13.12.2026"));
  EXPECT_EQ(daily.EveryDay, QStringLiteral("07:30:00"));
  EXPECT_EQ(daily.OutPutDir, QStringLiteral("/media/usb"));
  EXPECT_EQ(daily.Files, (QStringList{QStringLiteral("/home/user/Документы"),
                                      QStringLiteral("/home/user/notes.txt")}));
  EXPECT_EQ(daily.Masks, (QStringList{QStringLiteral("*.doc,*.xls"), QStringLiteral("-")}));
  // The folder path has no dot in its last part, while notes.txt does.
  EXPECT_FALSE(IsFileEntry(daily.Files.at(0)));
  EXPECT_TRUE(IsFileEntry(daily.Files.at(1)));

  const TBackupTask once = Store.ReadTask(QStringLiteral("Once"));
  EXPECT_EQ(KindWord(once.Type), QStringLiteral("Один раз"));
  EXPECT_EQ(once.Done, NotDoneWord);
  EXPECT_EQ(once.Date + QLatin1Char(' ') + once.Time, QStringLiteral("14.12.2026 09:05:03"));
  EXPECT_EQ(once.TypeOutput, 1);
  EXPECT_EQ(once.PrivodName, 0);

  const TBackupTask weekly = Store.ReadTask(QStringLiteral("Weekly"));
  EXPECT_EQ(KindWord(weekly.Type), QStringLiteral("Еженедельно"));
  EXPECT_EQ(weekly.EveryWeek, 5);
  EXPECT_EQ(weekly.TimeWeek, QStringLiteral("18:00:00"));
  // With no Files section, the file list is empty. A missing Password reads as empty.
  EXPECT_TRUE(weekly.Files.isEmpty());
  EXPECT_EQ(weekly.Password, QString());

  const TBackupTask monthly = Store.ReadTask(QStringLiteral("Monthly"));
  EXPECT_EQ(KindWord(monthly.Type), QStringLiteral("Ежемесячно"));
  EXPECT_EQ(monthly.TimeMonth, QStringLiteral("00:00:00"));
}

TEST_F(TaskStoreTest, ReplaceMovesTheTaskToTheEndAndResetsIt) {
  Store.AddTask(DailyTask(QStringLiteral("First")));
  Store.AddTask(DailyTask(QStringLiteral("Second")));
  // Marked done first, so the reset done by ReplaceTask can be seen.
  Store.MarkDone(QStringLiteral("First"), QStringLiteral("Ежедневно"),
                 QStringLiteral("14.12.2026"));
  TBackupTask edited = DailyTask(QStringLiteral("first"));  // other case, same task
  edited.Type = 0;
  edited.Date = QStringLiteral("15.12.2026");
  edited.Time = QStringLiteral("08:00:00");
  edited.Files = QStringList{QStringLiteral("/x.txt")};
  edited.Masks = QStringList{QStringLiteral("-")};
  Store.ReplaceTask(edited);
  // The old three sections are removed and three new ones are appended at the end under the edited
  // spelling.
  EXPECT_EQ(Store.ReadSectionNames(),
            (QStringList{QStringLiteral("Second"), QStringLiteral("FilesSecond"),
                         QStringLiteral("MaskSecond"), QStringLiteral("first"),
                         QStringLiteral("Filesfirst"), QStringLiteral("Maskfirst")}));
  const TBackupTask back = Store.ReadTask(QStringLiteral("First"));
  EXPECT_EQ(back.Done, NotDoneWord);
  EXPECT_EQ(back.DateDone, QString());
  // The replaced task is kind 0, so the EveryDay key of the old kind is no longer in the file.
  EXPECT_EQ(back.EveryDay, QString()) << "keys of the old kind are gone";
  EXPECT_EQ(back.Files, QStringList{QStringLiteral("/x.txt")});
}

TEST_F(TaskStoreTest, MarkDoneByKind) {
  Store.AddTask(DailyTask(QStringLiteral("Daily")));
  TBackupTask once = DailyTask(QStringLiteral("Once"));
  once.Type = 0;
  Store.AddTask(once);

  Store.MarkDone(QStringLiteral("Daily"), QStringLiteral("Ежедневно"),
                 QStringLiteral("14.12.2026"));
  EXPECT_TRUE(
      PlainText(Path()).contains(QStringLiteral("Done=Выполнено\r\nDateDone=14.12.2026 \r\n")))
      << "written in place, with the trailing space";
  EXPECT_EQ(Store.ReadTask(QStringLiteral("Daily")).DateDone, QStringLiteral("14.12.2026"));

  Store.MarkDone(QStringLiteral("Once"), QStringLiteral("Один раз"), QStringLiteral("14.12.2026"));
  const QStringList lines = Store.Load().ReadSectionLines(QStringLiteral("Once"));
  // For the one-time kind, Done ends up as the section's last line and DateDone stays empty. The
  // filter also matches "DateDone=", so a count of 2 means no second Done line was added.
  EXPECT_EQ(lines.last(), QStringLiteral("Done=Выполнено"));
  EXPECT_EQ(lines.filter(QStringLiteral("Done=")).size(), 2) << "Done once, DateDone once";
  EXPECT_EQ(Store.ReadTask(QStringLiteral("Once")).DateDone, QString());
}

TEST_F(TaskStoreTest, MarkDoneNeverBringsBackADeletedTask) {
  Store.AddTask(DailyTask(QStringLiteral("Kept")));
  const QByteArray before = ReadBytes(Path());
  Store.MarkDone(QStringLiteral("Deleted while running"), QStringLiteral("Один раз"),
                 QStringLiteral("14.12.2026"));
  Store.MarkDone(QStringLiteral("Deleted too"), QStringLiteral("Ежедневно"),
                 QStringLiteral("14.12.2026"));
  // Marking a missing task done writes nothing and creates no section.
  EXPECT_EQ(ReadBytes(Path()), before);
}

TEST_F(TaskStoreTest, ResetRepeatingLoadsOnceAndAlwaysSaves) {
  for (const char* name : {"Today", "Yesterday", "Never"})
    Store.AddTask(DailyTask(QString::fromUtf8(name)));
  Store.MarkDone(QStringLiteral("Today"), QStringLiteral("Ежедневно"),
                 QStringLiteral("14.12.2026"));
  Store.MarkDone(QStringLiteral("Yesterday"), QStringLiteral("Ежедневно"),
                 QStringLiteral("13.12.2026"));

  const QVector<bool> result =
      Store.ResetRepeating({QStringLiteral("Today"), QStringLiteral("Yesterday"),
                            QStringLiteral("Never"), QStringLiteral("Gone")},
                           QStringLiteral("14.12.2026"));
  // Only Today, marked done on the given date, reports true. Yesterday is reset to NotDoneWord but
  // keeps its DateDone. Never and Gone report false, and Gone is not created.
  EXPECT_EQ(result, (QVector<bool>{true, false, false, false}));
  EXPECT_EQ(Store.ReadTask(QStringLiteral("Today")).Done, DoneWord);
  EXPECT_EQ(Store.ReadTask(QStringLiteral("Yesterday")).Done, NotDoneWord);
  EXPECT_EQ(Store.ReadTask(QStringLiteral("Yesterday")).DateDone, QStringLiteral("13.12.2026"));
  EXPECT_FALSE(Store.Load().SectionExists(QStringLiteral("Gone")))
      << "a stale name creates nothing";

  const ino_t before = InodeOf(Path());
  const QByteArray bytes = ReadBytes(Path());
  // A second call on the same date has nothing to change, so the file is neither replaced nor
  // modified.
  Store.ResetRepeating({QStringLiteral("Today")}, QStringLiteral("14.12.2026"));
  EXPECT_EQ(InodeOf(Path()), before) << "nothing changed: nothing written";
  EXPECT_EQ(ReadBytes(Path()), bytes);
}

// The scheduler's store keeps what it last read or wrote: an idle tick
// neither parses nor writes Base.dat, and an edit made outside is still seen.
TEST_F(TaskStoreTest, ACachedStoreWritesOnlyChangesAndSeesOutsideEdits) {
  TTaskStoreCache cache;
  const TTaskStore store(Path(), &cache);
  store.AddTask(DailyTask(QStringLiteral("A")));
  const ino_t written = InodeOf(Path());

  // A is not done, so no tick changes anything, and the cache lets these calls skip writing.
  for (int tick = 0; tick < 3; ++tick)
    store.ResetRepeating({QStringLiteral("A")}, QStringLiteral("14.12.2026"));
  TCryptMemIniFile doc = store.Load();
  doc.WriteString(QStringLiteral("A"), QStringLiteral("Done"), QStringLiteral("x"));
  doc.WriteString(QStringLiteral("A"), QStringLiteral("Done"), NotDoneWord);
  // The document is byte-for-byte the same as the file, so Save does not rewrite it.
  store.Save(doc);  // changed and changed back: the same bytes
  EXPECT_EQ(InodeOf(Path()), written) << "no write without a change";

  // Another program replaces the file with one of the same size.
  QByteArray bytes = ReadBytes(Path());
  TCryptMemIniFile::Scramble(bytes);
  bytes.replace("EveryDay=23:00:00", "EveryDay=22:00:00");
  TCryptMemIniFile::Scramble(bytes);
  WriteBytes(Path() + QStringLiteral(".new"), bytes);
  // QFile::rename fails when the target exists. In that case the old file is removed first, then
  // the new one is renamed into place.
  ASSERT_TRUE(QFile::rename(Path() + QStringLiteral(".new"), Path()) ||
              (QFile::remove(Path()) && QFile::rename(Path() + QStringLiteral(".new"), Path())));
  // The replacement has the same size, so the cache must notice the change by something other than
  // size.
  EXPECT_EQ(store.ReadTask(QStringLiteral("A")).EveryDay, QStringLiteral("22:00:00"));

  // ... or edits it in place, changing its size.
  TCryptMemIniFile edited = Store.Load();
  edited.WriteString(QStringLiteral("A"), QStringLiteral("EveryDay"), QStringLiteral("7:00:00"));
  {
    QFile file(Path());
    // Truncating and writing in place keeps the inode but changes the size, and the cached store
    // must still read the new value.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    file.write(edited.DiskImage());
  }
  EXPECT_EQ(store.ReadTask(QStringLiteral("A")).EveryDay, QStringLiteral("7:00:00"));

  // A real change is written, atomically.
  const ino_t before = InodeOf(Path());
  store.MarkDone(QStringLiteral("A"), KindWord(1), QStringLiteral("14.12.2026"));
  // A real change replaces the file by rename, which gives it a new inode.
  EXPECT_NE(InodeOf(Path()), before);
  EXPECT_EQ(Store.ReadTask(QStringLiteral("A")).Done, DoneWord);
  // The uncached store and the cached store both see the new Done value.
  EXPECT_EQ(store.ReadTask(QStringLiteral("A")).Done, DoneWord);
}

TEST_F(TaskStoreTest, DeleteErasesTheThreeSections) {
  Store.AddTask(DailyTask(QStringLiteral("A")));
  Store.AddTask(DailyTask(QStringLiteral("B")));
  // Deleting by another case removes all three sections of the task.
  Store.DeleteTask(QStringLiteral("a"));
  EXPECT_EQ(Store.ReadSectionNames(),
            (QStringList{QStringLiteral("B"), QStringLiteral("FilesB"), QStringLiteral("MaskB")}));
}

TEST_F(TaskStoreTest, NamesTheFormatCannotHoldUnchanged) {
  Store.AddTask(DailyTask(QStringLiteral(" Padded ")));
  Store.AddTask(DailyTask(QStringLiteral("Мои Files")));
  const QStringList sections = Store.ReadSectionNames();
  // The parser trims section names, so " Padded " is stored as "Padded".
  EXPECT_EQ(sections.first(), QStringLiteral("Padded"));
  // "Мои Files" contains "Files", so it counts as a file section, not a task.
  EXPECT_FALSE(TTaskStore::IsTaskSection(QStringLiteral("Мои Files")));
  // The entry section is named from the untrimmed name. After trimming it is "Files Padded", which
  // is not "FilesPadded", so the lookup finds no files.
  EXPECT_TRUE(Store.ReadTask(QStringLiteral("Padded")).Files.isEmpty())
      << "its entry section kept the spaces";
}

TEST(TaskSections, KindsBySubstring) {
  struct Case {
    const char* Name;
    bool File, Mask, Task;
  };
  // "Files" anywhere in a name, matched with case, makes a file section, and it wins over "Mask".
  // Without it, "Mask" makes a mask section. Lowercase "files" and "mask" are task names.
  const Case cases[] = {
      {"Docs", false, false, true},      {"FilesDocs", true, false, false},
      {"MaskDocs", false, true, false},  {"FilesMaskDocs", true, false, false},
      {"MaskFiles", true, false, false}, {"files", false, false, true},
      {"Мои Files", true, false, false}, {"mask", false, false, true},
  };
  for (const Case& c : cases) {
    const QString name = QString::fromUtf8(c.Name);
    EXPECT_EQ(TTaskStore::IsFileSection(name), c.File) << c.Name;
    EXPECT_EQ(TTaskStore::IsMaskSection(name), c.Mask) << c.Name;
    EXPECT_EQ(TTaskStore::IsTaskSection(name), c.Task) << c.Name;
  }
}

TEST(TaskWords, KindsAndEntries) {
  // Kinds outside the known range map to an empty word.
  EXPECT_EQ(KindWord(-1), QString());
  EXPECT_EQ(KindWord(4), QString());
  // Only the last path part counts. A dot there makes a file entry, even for a folder. A dot in a
  // parent folder does not count, and a trailing slash means not a file.
  EXPECT_TRUE(IsFileEntry(QStringLiteral("/home/a.b")));
  EXPECT_TRUE(IsFileEntry(QStringLiteral("/home/folder.with.dot")));
  EXPECT_FALSE(IsFileEntry(QStringLiteral("/home/my.dir/Makefile")));
  EXPECT_FALSE(IsFileEntry(QStringLiteral("/home/a.b/")));
}

TEST_F(TaskStoreTest, PasswordIsNeverStoredInClear) {
  TBackupTask task = DailyTask(QStringLiteral("Secret"));
  task.Password = QStringLiteral("Пароль-123");
  Store.AddTask(task);
  const QString text = PlainText(Path());
  // The password appears neither in the decoded text nor as UTF-8 in the raw bytes. The stored
  // value starts with ProtectedPrefix, and ReadTask turns it back into the typed text.
  EXPECT_FALSE(text.contains(task.Password));
  EXPECT_FALSE(ReadBytes(Path()).contains(task.Password.toUtf8()));
  EXPECT_TRUE(text.contains(QStringLiteral("Password=") + QLatin1String(ProtectedPrefix)));
  EXPECT_EQ(Store.ReadTask(QStringLiteral("Secret")).Password, task.Password);
}

TEST_F(TaskStoreTest, AClearPasswordOfAnOlderFileIsSealedAtTheFirstRewrite) {
  TCryptMemIniFile old;
  old.SetText(QStringLiteral("[Старое]\r\nType=1\r\nLevel=1\r\nPassword=старый пароль\r\nDone=Не выполнено\r\n"
                             "DateDone=\r\nEveryDay=07:30:00\r\nTypeOutput=0\r\nOutPutDir=/media/usb\r\n"
                             "[Другое]\r\nType=1\r\nPassword=\r\nDone=Не выполнено\r\n"));
  // The file is written straight through TCryptMemIniFile, bypassing the store, so the old task
  // keeps a clear password.
  old.SaveToFile(Path());
  ASSERT_TRUE(PlainText(Path()).contains(QStringLiteral("Password=старый пароль")));
  const QByteArray before = ReadBytes(Path());
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached store" : "plain store");
    // Each pass starts again from the original bytes.
    WriteBytes(Path(), before);
    TTaskStoreCache cache;
    const TTaskStore store(Path(), cached ? &cache : nullptr);
    EXPECT_EQ(store.ReadTask(QStringLiteral("Старое")).Password, QStringLiteral("старый пароль"));
    if (cached) {
      // In the cached pass, saving the unchanged document writes nothing, so the clear password
      // stays in the file for now.
      store.Save(store.Load());
      EXPECT_EQ(ReadBytes(Path()), before) << "a tick that changes nothing rewrites nothing";
    }

    // A rewrite caused by another task's change seals the clear password of this one as well.
    store.MarkDone(QStringLiteral("Другое"), KindWord(1), QStringLiteral("14.12.2026"));
    const QString text = PlainText(Path());
    EXPECT_FALSE(text.contains(QStringLiteral("старый пароль"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Password=") + QLatin1String(ProtectedPrefix)));
    // A fresh uncached store still reads the sealed value back as the original text.
    EXPECT_EQ(TTaskStore(Path()).ReadTask(QStringLiteral("Старое")).Password, QStringLiteral("старый пароль"));
  }
}

TEST_F(TaskStoreTest, PasswordSealedForAnotherUserStopsTheRead) {
  TBackupTask task = DailyTask(QStringLiteral("Secret"));
  task.Password = QStringLiteral("pw");
  Store.AddTask(task);
  const QString otherConfig = Home.Root() + QStringLiteral("/other-user");
  QDir().mkpath(otherConfig);
  // Points the configuration directory elsewhere while config exists, so the key that sealed the
  // password is not available.
  const TScopedEnv config("XDG_CONFIG_HOME", otherConfig);
  EXPECT_THROW(Store.ReadTask(QStringLiteral("Secret")), TSealedPasswordError)
      << "a run must not go ahead without the password";
  // Listing and deleting do not need the password, so they still work.
  EXPECT_NO_THROW(Store.ReadSectionNames());
  EXPECT_NO_THROW(Store.DeleteTask(QStringLiteral("Secret")));
}

TEST_F(TaskStoreTest, APasswordSealedWithAnotherKeyIsKeptUntilOneIsTypedAgain) {
  TBackupTask task = DailyTask(QStringLiteral("Secret"));
  task.Password = QStringLiteral("old pw");
  Store.AddTask(task);
  const QString otherConfig = Home.Root() + QStringLiteral("/other-key");
  QDir().mkpath(otherConfig);
  {
    const TScopedEnv config("XDG_CONFIG_HOME", otherConfig);
    // Creates a key in the other configuration, so the stored password is sealed with a key other
    // than the one at hand.
    ProtectSecret(QStringLiteral("makes this user's own key"));
    QString problem;
    // This overload reports the problem instead of throwing. It leaves Password empty and reads
    // everything else.
    TBackupTask read = Store.ReadTask(QStringLiteral("Secret"), problem);
    EXPECT_FALSE(problem.isEmpty());
    EXPECT_TRUE(read.Password.isEmpty());
    EXPECT_EQ(read.Files, task.Files) << "the rest of the task reads as usual";
    // Saved with the field left empty: the stored password stays.
    Store.ReplaceTask(read);
  }
  // Back in the original configuration, the password that was kept reads as before.
  EXPECT_EQ(Store.ReadTask(QStringLiteral("Secret")).Password, QStringLiteral("old pw"));
  {
    const TScopedEnv config("XDG_CONFIG_HOME", otherConfig);
    QString problem;
    TBackupTask read = Store.ReadTask(QStringLiteral("Secret"), problem);
    read.Password = QStringLiteral("new pw");
    // A typed password replaces the stored one and is sealed with the key of the current
    // configuration.
    Store.ReplaceTask(read);
    EXPECT_EQ(Store.ReadTask(QStringLiteral("Secret")).Password, QStringLiteral("new pw"))
        << "a typed password is sealed with the key at hand";
  }
}

TEST_F(TaskStoreTest, PathsCp1251CannotHoldSurvive) {
  TBackupTask task = DailyTask(QStringLiteral("Фото"));
  task.Files =
      QStringList{QStringLiteral("/home/user/写真"), QStringLiteral("/home/user/café.txt")};
  task.Masks = QStringList{QStringLiteral("*.jpg"), QStringLiteral("-")};
  Store.AddTask(task);
  QByteArray plain = ReadBytes(Path());
  TCryptMemIniFile::Scramble(plain);
  // A path outside CP1251 makes the whole file UTF-8 with a byte-order mark.
  EXPECT_TRUE(plain.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(Store.ReadTask(QStringLiteral("Фото")).Files, task.Files);

  Store.DeleteTask(QStringLiteral("Фото"));
  Store.AddTask(DailyTask(QStringLiteral("Фото")));
  plain = ReadBytes(Path());
  TCryptMemIniFile::Scramble(plain);
  // With only CP1251-compatible text left, the file is written as CP1251 again. The expected bytes
  // are the header of the re-added task.
  EXPECT_TRUE(plain.startsWith("[\xD4\xEE\xF2\xEE]\r\n"))
      << "back to CP1251 once nothing needs more";
}

TEST_F(TaskStoreTest, DamagedCountDoesNotRunAway) {
  Store.AddTask(DailyTask(QStringLiteral("A")));
  TCryptMemIniFile doc = Store.Load();
  doc.WriteInteger(QStringLiteral("FilesA"), QStringLiteral("Count"), 2147483647);
  Store.Save(doc);
  // No more entries than the section has lines ("1=" and "Count=").
  EXPECT_EQ(Store.ReadTask(QStringLiteral("A")).Files,
            (QStringList{QStringLiteral("/home/user/Docs"), QString()}));
  doc.WriteInteger(QStringLiteral("FilesA"), QStringLiteral("Count"), -3);
  Store.Save(doc);
  // A negative Count gives no entries.
  EXPECT_TRUE(Store.ReadTask(QStringLiteral("A")).Files.isEmpty());
}

TEST_F(TaskStoreTest, BadFilesFailAsAWhole) {
  // Without a file, reading, deleting and replacing all throw.
  EXPECT_THROW(Store.ReadSectionNames(), TStoreError) << "missing";
  EXPECT_THROW(Store.DeleteTask(QStringLiteral("A")), TStoreError);
  EXPECT_THROW(Store.ReplaceTask(DailyTask(QStringLiteral("A"))), TStoreError);
  EXPECT_FALSE(QFileInfo::exists(Path())) << "only adding creates the file";

  ASSERT_TRUE(QDir().mkpath(Path()));
  EXPECT_THROW(Store.ReadSectionNames(), TStoreError) << "folder in place";
  // With a directory at the path, adding throws too, and the directory is left as it was.
  EXPECT_THROW(Store.AddTask(DailyTask(QStringLiteral("A"))), TStoreError);
  EXPECT_TRUE(QFileInfo(Path()).isDir());
}

TEST_F(TaskStoreTest, FailedSaveKeepsEveryTask) {
  for (int i = 0; i < 5; ++i) Store.AddTask(DailyTask(QStringLiteral("Task %1").arg(i)));
  const QByteArray before = ReadBytes(Path());
  {
    const TFileSizeLimit limit(before.size() / 2);
    EXPECT_THROW(Store.AddTask(DailyTask(QStringLiteral("One more"))), TStoreError);
    EXPECT_THROW(Store.MarkDone(QStringLiteral("Task 1"), KindWord(1), QStringLiteral("14.12.2026")),
                 TStoreError);
    // Task 1 is not done, so nothing needs resetting, nothing is written, and the size limit is
    // never reached.
    EXPECT_NO_THROW(Store.ResetRepeating({QStringLiteral("Task 1")}, QStringLiteral("14.12.2026")))
        << "nothing to reset: nothing to write";
  }
  EXPECT_EQ(ReadBytes(Path()), before);
  // Five tasks with three sections each make 15, so no task was lost.
  EXPECT_EQ(Store.ReadSectionNames().size(), 15);
}

TEST_F(TaskStoreTest, ReadOnlyDataFolder) {
  if (RunningAsRoot()) GTEST_SKIP() << "permissions do not bind root";
  Store.AddTask(DailyTask(QStringLiteral("A")));
  const QByteArray before = ReadBytes(Path());
  ASSERT_TRUE(QFile::setPermissions(Home.Home(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  // Reading needs only the file, so it still works in the read-only folder.
  EXPECT_EQ(Store.ReadSectionNames().size(), 3);
  // A real change replaces the file, which requires writing in the folder, so these calls throw.
  EXPECT_THROW(Store.AddTask(DailyTask(QStringLiteral("B"))), TStoreError);
  EXPECT_THROW(Store.MarkDone(QStringLiteral("A"), QStringLiteral("Ежедневно"),
                              QStringLiteral("14.12.2026")),
               TStoreError);
  // Restores write access so the file can be read and the temporary home removed.
  QFile::setPermissions(Home.Home(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(ReadBytes(Path()), before);
}

// The archive cipher is the task's last key, and only AES-256 is written:
// an absent key is ZIP 2.0, so tasks written before the choice existed read
// as they were and ZIP 2.0 tasks are stored byte for byte as before.
TEST_F(TaskStoreTest, EncryptionIsTheLastKeyAndAbsentMeansZip20) {
  TBackupTask aes = DailyTask(QStringLiteral("Aes"));
  aes.Encryption = EncryptionAes256;
  Store.AddTask(aes);
  const QStringList keys = Store.Load().ReadSectionLines(QStringLiteral("Aes"));
  ASSERT_FALSE(keys.isEmpty());
  // The Encryption key comes after every other key of the task.
  EXPECT_EQ(keys.last(), QStringLiteral("Encryption=aes256"));
  EXPECT_EQ(Store.ReadTask(QStringLiteral("Aes")).Encryption, EncryptionAes256);

  TBackupTask classic = DailyTask(QStringLiteral("Classic"));
  classic.Encryption = EncryptionZip20;
  Store.AddTask(classic);
  // A ZIP 2.0 task writes no Encryption key at all, and reading it back still gives ZIP 2.0.
  EXPECT_FALSE(Store.Load().ReadSectionLines(QStringLiteral("Classic")).join(QLatin1Char('|')).contains(
      QStringLiteral("Encryption")));
  EXPECT_EQ(Store.ReadTask(QStringLiteral("Classic")).Encryption, EncryptionZip20);

  // Edited back to ZIP 2.0: the key goes.
  aes.Encryption = EncryptionZip20;
  // Replacing the task with ZIP 2.0 drops the key that AES-256 had written.
  Store.ReplaceTask(aes);
  EXPECT_EQ(Store.ReadTask(QStringLiteral("Aes")).Encryption, EncryptionZip20);
  EXPECT_FALSE(Store.Load().ReadSectionLines(QStringLiteral("Aes")).join(QLatin1Char('|')).contains(
      QStringLiteral("Encryption")));
}

// The version options come after every other key, "Encryption" included.
TEST_F(TaskStoreTest, VersionOptionsFollowTheOtherKeysAndStayAbsentWhenNeverSet) {
  // A task of before the options: written back, it still has neither key.
  TBackupTask old = DailyTask(QStringLiteral("Old"));
  Store.AddTask(old);
  // Reading and writing back leaves both options unset, so neither key appears in the file.
  Store.ReplaceTask(Store.ReadTask(QStringLiteral("Old")));
  const TBackupTask oldBack = Store.ReadTask(QStringLiteral("Old"));
  EXPECT_FALSE(oldBack.Incremental.has_value());
  EXPECT_FALSE(oldBack.KeepVersions.has_value());
  // Unset options mean the run is not incremental and keeps 0 days of versions.
  EXPECT_FALSE(oldBack.RunsIncremental());
  EXPECT_EQ(oldBack.RunKeepsVersionsDays(), 0);
  EXPECT_EQ(Store.Load().ReadSectionLines(QStringLiteral("Old")).join(QLatin1Char('|')),
            QStringLiteral("Type=1|Level=0|Password=|Done=Не выполнено|DateDone=|EveryDay=23:00:00|"
                           "TypeOutput=0|OutPutDir=/media/backup"));

  struct Case {
    int Output;
    QString Encryption;
    bool Incremental;
    int Keep;
    QString Tail;  // the section's last keys
    int KeptBack;
    bool RunsIncremental;
    int RunKeeps;
  };
  // The cases check these rules. Encryption=aes256 comes before the options. KeepVersions of 99999
  // is written and read as 3650. The options are stored for outputs 1 and 2, but RunsIncremental
  // and RunKeepsVersionsDays treat the task as if they were unset; only output 0 acts on them.
  const Case cases[] = {
      {0, EncryptionZip20, true, 30, QStringLiteral("OutPutDir=/media/backup|Incremental=1|KeepVersions=30"), 30,
       true, 30},
      {0, EncryptionAes256, true, 30, QStringLiteral("Encryption=aes256|Incremental=1|KeepVersions=30"), 30, true,
       30},
      {0, EncryptionZip20, false, 0, QStringLiteral("OutPutDir=/media/backup|Incremental=0|KeepVersions=0"), 0,
       false, 0},
      {0, EncryptionZip20, true, 99999, QStringLiteral("OutPutDir=/media/backup|Incremental=1|KeepVersions=3650"),
       3650, true, 3650},
      {1, EncryptionZip20, true, 7, QStringLiteral("PrivodName=-1|Incremental=1|KeepVersions=7"), 7, false, 0},
      {2, EncryptionZip20, true, 7, QStringLiteral("OutPutDir=/media/backup|Incremental=1|KeepVersions=7"), 7,
       false, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    TBackupTask task = DailyTask(QStringLiteral("V%1").arg(n++));
    task.TypeOutput = c.Output;
    task.Encryption = c.Encryption;
    task.Password = QStringLiteral("secret");
    task.Incremental = c.Incremental;
    task.KeepVersions = c.Keep;
    Store.AddTask(task);
    EXPECT_TRUE(Store.Load().ReadSectionLines(task.Name).join(QLatin1Char('|')).endsWith(c.Tail)) << task.Name.toStdString();
    const TBackupTask back = Store.ReadTask(task.Name);
    EXPECT_EQ(back.Incremental, std::optional<bool>(c.Incremental));
    EXPECT_EQ(back.KeepVersions, std::optional<int>(c.KeptBack));
    EXPECT_EQ(back.RunsIncremental(), c.RunsIncremental);
    EXPECT_EQ(back.RunKeepsVersionsDays(), c.RunKeeps);
  }

  // A hand-edited value out of range reads within it; marking a run done
  // leaves the keys alone.
  TCryptMemIniFile doc = Store.Load();
  // A hand-written negative value reads back as 0.
  doc.WriteString(QStringLiteral("V0"), QStringLiteral("KeepVersions"), QStringLiteral("-5"));
  Store.Save(doc);
  EXPECT_EQ(Store.ReadTask(QStringLiteral("V0")).KeepVersions, std::optional<int>(0));
  // Marking a run done adds no version keys to a task that had none.
  Store.MarkDone(QStringLiteral("Old"), QStringLiteral("Ежедневно"), QStringLiteral("14.12.2026"));
  EXPECT_FALSE(Store.ReadTask(QStringLiteral("Old")).Incremental.has_value());
}
