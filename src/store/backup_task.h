#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Status words stored in "Done" and shown in the task list.
inline const QString DoneWord = QStringLiteral("Выполнено");
inline const QString NotDoneWord = QStringLiteral("Не выполнено");

// The schedule kind, by the number stored in "Type".
enum class TScheduleKind { Once = 0, Daily = 1, Weekly = 2, Monthly = 3 };
// The destination kind, by the number stored in "TypeOutput".
enum class TDestinationKind { Folder = 0, Disc = 1, Server = 2 };

constexpr int StoredNumber(TScheduleKind kind) { return static_cast<int>(kind); }
constexpr int StoredNumber(TDestinationKind kind) { return static_cast<int>(kind); }
// The kind a stored number names; nothing for a number no kind has (a
// hand-edited or damaged Base.dat), which the program lists but never runs.
std::optional<TScheduleKind> ScheduleKindOf(int stored);
std::optional<TDestinationKind> DestinationKindOf(int stored);

// The archive cipher of a task, as Base.dat's "Encryption" stores it. An
// absent key is the traditional ZIP 2.0 cipher, which every task had before
// the choice existed; new tasks take AES-256.
inline const QString EncryptionAes256 = QStringLiteral("aes256");
inline const QString EncryptionZip20 = QStringLiteral("zip20");
// The bounds of "KeepVersions" (days) and the values a task made new in the
// editor starts with.
inline constexpr int MaxKeepVersionsDays = 3650;
inline constexpr bool NewTaskIncremental = true;
inline constexpr int NewTaskKeepVersionsDays = 30;

// Kind words by the stored "Type" 0..3; "" outside that range.
QString KindWord(int type);
inline QString KindWord(TScheduleKind kind) { return KindWord(StoredNumber(kind)); }

// Entry kind rule: a path that exists is a folder entry when it is a folder
// and a file entry otherwise; for a path that does not exist, one whose last
// component contains a "." is a file entry and every other a folder entry.
bool IsFileEntry(const QString& path);

// One task as stored in Base.dat. A missing key reads as "" or 0. The kinds
// are kept as the numbers stored, so a number no kind has survives a rewrite.
struct TBackupTask {
  QString Name;
  int Type = StoredNumber(TScheduleKind::Once);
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
  int TypeOutput = StoredNumber(TDestinationKind::Folder);
  QString OutPutDir;
  int PrivodName = -1;
  QString Encryption = EncryptionZip20;  // EncryptionAes256 or EncryptionZip20
  // "Incremental" and "KeepVersions": nothing when the key is absent, which
  // means what every task did before the options existed (each run writes
  // every file again and keeps no earlier versions). Kept absent when the
  // task is written back unchanged.
  std::optional<bool> Incremental;
  std::optional<int> KeepVersions;  // days, 0..MaxKeepVersionsDays; 0: none
  QStringList Files;
  QStringList Masks;  // one per entry: "*.*", "a,b" or "-" for a file entry

  std::optional<TScheduleKind> ScheduleKind() const { return ScheduleKindOf(Type); }
  std::optional<TDestinationKind> Destination() const { return DestinationKindOf(TypeOutput); }
  // What a run does: the options apply to a folder destination only.
  bool RunsIncremental() const { return Destination() == TDestinationKind::Folder && Incremental.value_or(false); }
  int RunKeepsVersionsDays() const {
    return Destination() == TDestinationKind::Folder ? KeepVersions.value_or(0) : 0;
  }
};
