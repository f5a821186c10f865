#pragma once

#include <QString>
#include <QStringList>

// Status words stored in "Done" and shown in the task list.
inline const QString DoneWord = QStringLiteral("Выполнено");
inline const QString NotDoneWord = QStringLiteral("Не выполнено");

// Kind words by the stored "Type" 0..3; "" outside that range.
QString KindWord(int type);

// Entry kind rule: a path that exists is a folder entry when it is a folder
// and a file entry otherwise; for a path that does not exist, one whose last
// component contains a "." is a file entry and every other a folder entry.
bool IsFileEntry(const QString& path);

// One task as stored in Base.dat. A missing key reads as "" or 0.
struct TBackupTask {
  QString Name;
  int Type = 0;      // 0 once, 1 daily, 2 weekly, 3 monthly
  int Level = 0;     // editor list position 0..3
  QString Password;  // plain text in memory, protected on disk
  // The stored protected password when this user cannot open it (lost key,
  // another user's or machine's data): written back unchanged while
  // `Password` is left empty, so the old password is not thrown away.
  QString SealedPassword;
  QString Done;
  QString DateDone;
  QString Date;
  QString Time;
  QString EveryDay;
  int EveryWeek = 0;
  QString TimeWeek;
  int EveryMonth = 0;
  QString TimeMonth;
  int TypeOutput = 0;  // 0 folder, 1 disc, 2 FTP
  QString OutPutDir;
  int PrivodName = -1;
  QStringList Files;
  QStringList Masks;  // one per entry: "*.*", "a,b" or "-" for a file entry
};
