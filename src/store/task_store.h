#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include "store/backup_task.h"
#include "store/crypt_mem_ini_file.h"

// What this process last read from or wrote to Base.dat: the file's stamp
// then, its bytes and the document they hold. While the file keeps that stamp
// it is not read and parsed again, and a save of the same bytes writes
// nothing; a change made outside the program gives the file a new stamp and
// is read at the next operation. Owned by whoever outlives the stores that
// share it (the controller).
struct TTaskStoreCache {
  std::optional<TFileStamp> Stamp;
  QByteArray Bytes;
  TCryptMemIniFile Doc;
  // The last ResetRepeating answer, valid while Doc is unchanged: the idle
  // tick asks the same question of the same file every second.
  bool ResetKnown = false;
  QStringList ResetNames;
  QString ResetToday;
  QVector<bool> ResetAnswer;
};

// The operations on Base.dat. Each one loads the whole file into a fresh
// document and, when it changes something, saves it whole before returning.
// Failures to read or write throw TStoreError (AddTask creates a missing file).
// A stored archive password that is protected but cannot be opened (another
// user's key, a lost key) throws TSealedPasswordError from ReadTask: a run
// must not quietly build an archive without the password the task asks for.
// A protected password that this user cannot open; the text says why.
class TSealedPasswordError : public TStoreError {
 public:
  using TStoreError::TStoreError;
};

class TTaskStore {
 public:
  explicit TTaskStore(QString baseDatPath, TTaskStoreCache* cache = nullptr);

  const QString& Path() const { return BasePath; }

  // A fresh document with the file's content (throws when unreadable).
  TCryptMemIniFile Load() const;
  void Save(const TCryptMemIniFile& doc) const;

  QStringList ReadSectionNames() const;
  TBackupTask ReadTask(const QString& name) const;
  static TBackupTask ReadTask(const TCryptMemIniFile& doc, const QString& name);
  // For the editor: a password that cannot be opened does not throw; it
  // reads as empty, its stored form goes to SealedPassword and the reason
  // to `sealedProblem`.
  TBackupTask ReadTask(const QString& name, QString& sealedProblem) const;
  void AddTask(const TBackupTask& task) const;
  void ReplaceTask(const TBackupTask& task) const;
  void DeleteTask(const QString& name) const;
  // `kindWord` is the task row's kind column: a repeating kind records
  // `todayText` ("dd.MM.yyyy") with a trailing space, as the format has it, in
  // "DateDone". A task that is no longer in the file (deleted while it ran) is
  // not brought back: nothing is written. The static form returns whether it
  // changed the document.
  void MarkDone(const QString& name, const QString& kindWord, const QString& todayText) const;
  // Marks a run recorded for `dayText`, the day whose scheduled run it was:
  // a repeating task's earlier day leaves it still to run today.
  static bool MarkDoneFor(TCryptMemIniFile& doc, const QString& name, const QString& kindWord,
                          const QString& dayText, const QString& todayText);
  static bool MarkDone(TCryptMemIniFile& doc, const QString& name, const QString& kindWord,
                       const QString& todayText);
  // One load, one save (even when nothing changed). Per name: whether
  // "DateDone" equalled `todayText`. A name with no section in the file is
  // skipped (false), so a stale list never creates a task.
  QVector<bool> ResetRepeating(const QStringList& names, const QString& todayText) const;

  // Section kind tests (case-sensitive substring tests).
  static bool IsFileSection(const QString& section);
  static bool IsMaskSection(const QString& section);
  static bool IsTaskSection(const QString& section);

  // Writes the three sections in the stored key order. Throws TStoreError when
  // the password cannot be protected or a value holds a line break.
  static void WriteTask(TCryptMemIniFile& doc, const TBackupTask& task);

 private:
  QString BasePath;
  TTaskStoreCache* Cache = nullptr;
};
