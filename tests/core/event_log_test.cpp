/*
 * Tests TEventLog against a fixed clock. Add prefixes the clock's stamp to the message exactly as
 * given, while AddPlain lines carry no stamp and ReplaceLast rewrites the last line. OnChange runs
 * once per change. Saving writes CP1251 with CR LF line ends, and loading accepts CR, LF or CR LF;
 * text CP1251 cannot encode still round-trips, and a failed load keeps the current lines.
 */
#include "core/event_log.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "fixed_clock.h"

namespace {

QDateTime At(int y, int mo, int d, int h, int mi, int s) {
  // Builds a local time for TFixedClock to hand out.
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  // A file that cannot be opened reads as empty bytes.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

TEST(EventLog, StampHasTwoDigitFieldsAndKeepsTheMessageAsIs) {
  struct Case {
    QDateTime when;
    QString message;
    QString line;
  };
  // Each message carries its own leading separator, so the stamp is joined to it without one; an
  // empty message leaves just the stamp.
  const Case cases[] = {
      {At(2026, 12, 14, 9, 5, 3), QStringLiteral(" -> Программа запущена"),
       QStringLiteral("14.12.2026 09:05:03 -> Программа запущена")},
      {At(2027, 1, 2, 0, 0, 0), QStringLiteral(" Ошибка: Не указан хост!"),
       QStringLiteral("02.01.2027 00:00:00 Ошибка: Не указан хост!")},
      {At(2026, 7, 31, 23, 59, 59), QStringLiteral(""), QStringLiteral("31.07.2026 23:59:59")},
  };
  for (const Case& c : cases) {
    TFixedClock clock(c.when);
    TEventLog log(clock);
    log.Add(c.message);
    ASSERT_EQ(log.Lines().size(), 1);
    EXPECT_EQ(log.Lines()[0].toStdString(), c.line.toStdString());
    // The stamp is dd.MM.yyyy hh:mm:ss with zero-padded fields, 10 + 1 + 8 = 19 characters.
    EXPECT_EQ(log.Stamp().size(), 19);
  }
}

TEST(EventLog, ReplaceLastOverwritesTheProgressLineInPlace) {
  TFixedClock clock(At(2026, 12, 14, 9, 5, 3));
  TEventLog log(clock);
  int changes = 0;
  log.OnChange = [&] { ++changes; };

  log.ReplaceLast(QStringLiteral("ignored"));  // empty log: nothing happens
  EXPECT_TRUE(log.Lines().isEmpty());

  log.Add(QStringLiteral(" -> Запись"));
  log.AddPlain(QStringLiteral("Прогресс -> 0%"));
  log.ReplaceLast(QStringLiteral("Прогресс -> 45%"));
  ASSERT_EQ(log.Lines().size(), 2);
  EXPECT_EQ(log.Lines()[1], QStringLiteral("Прогресс -> 45%"));
  // Three changes: Add, AddPlain and one ReplaceLast. The call on the empty log did not fire
  // OnChange.
  EXPECT_EQ(changes, 3);
}

TEST(EventLog, SavesCp1251WithCrLfAndReadsEveryLineBreak) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Log.txt"));
  TFixedClock clock(At(2026, 12, 14, 9, 5, 3));
  TEventLog log(clock);
  log.Add(QStringLiteral(" -> Программа запущена"));
  log.AddPlain(QStringLiteral("второй"));
  ASSERT_TRUE(log.SaveToFile(path));

  // "Программа" in CP1251 is CF F0 EE E3 F0 E0 EC EC E0.
  const QByteArray bytes = ReadAll(path);
  EXPECT_TRUE(bytes.contains(QByteArray::fromHex("cff0eee3f0e0ecece0")));
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  // Two lines, each ending in CR LF, the last one included.
  EXPECT_EQ(bytes.count("\r\n"), 2);

  // A lone CR, a lone LF and CR LF each end a line, and the final CR LF adds no empty fifth line.
  WriteAll(path, QByteArray("a\rb\nc\r\nd\r\n"));
  TEventLog loaded(clock);
  ASSERT_TRUE(loaded.LoadFromFile(path));
  EXPECT_EQ(loaded.Lines(), (QStringList{"a", "b", "c", "d"}));
}

TEST(EventLog, TextOutsideCp1251SurvivesASaveAndALoad) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Log.txt"));
  TFixedClock clock(At(2026, 12, 14, 9, 5, 3));
  TEventLog log(clock);
  // The path holds characters that CP1251 has no byte for, yet the load must return exactly the
  // saved lines.
  log.Add(QStringLiteral(" -> Добавляю \"/home/anna/Café/写真\""));
  ASSERT_TRUE(log.SaveToFile(path));
  TEventLog loaded(clock);
  ASSERT_TRUE(loaded.LoadFromFile(path));
  EXPECT_EQ(loaded.Lines(), log.Lines());
}

TEST(EventLog, AnUnreadableFileLeavesTheLinesAlone) {
  QTemporaryDir dir;
  TFixedClock clock(At(2026, 12, 14, 9, 5, 3));
  TEventLog log(clock);
  log.AddPlain(QStringLiteral("kept"));
  EXPECT_FALSE(log.LoadFromFile(dir.filePath(QStringLiteral("missing.txt"))));
  // A folder path fails too, and neither failure clears the line already there.
  EXPECT_FALSE(log.LoadFromFile(dir.path()));  // a folder, not a file
  EXPECT_EQ(log.Lines(), QStringList{QStringLiteral("kept")});
}
