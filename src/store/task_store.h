#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include "store/backup_task.h"
#include "store/crypt_mem_ini_file.h"

// The operations on Base.dat. Each one loads the whole file into a fresh
// document and, when it changes something, saves it whole before returning.
// Failures to read or write throw TStoreError (AddTask creates a missing file).
// A stored archive password that is protected but cannot be opened (another
// user's key, a lost key) also throws from ReadTask: a run must not quietly
// build an archive without the password the task asks for.
class TTaskStore {
 public:
  explicit TTaskStore(QString baseDatPath);

  const QString& Path() const { return BasePath; }

  // A fresh document with the file's content (throws when unreadable).
  TCryptMemIniFile Load() const;
  void Save(const TCryptMemIniFile& doc) const;

  QStringList ReadSectionNames() const;
  TBackupTask ReadTask(const QString& name) const;
  static TBackupTask ReadTask(const TCryptMemIniFile& doc, const QString& name);
  void AddTask(const TBackupTask& task) const;
  void ReplaceTask(const TBackupTask& task) const;
  void DeleteTask(const QString& name) const;
  // `kindWord` is the task row's kind column: a repeating kind records
  // `todayText` ("dd.MM.yyyy") with a trailing space, as the format has it, in
  // "DateDone". A task that is no longer in the file (deleted while it ran) is
  // not brought back: nothing is written. The static form returns whether it
  // changed the document.
  void MarkDone(const QString& name, const QString& kindWord, const QString& todayText) const;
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
};
