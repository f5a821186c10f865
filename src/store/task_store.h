#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include "store/backup_task.h"
#include "store/crypt_mem_ini_file.h"

// The operations on Base.dat. Each one loads the whole file into a fresh
// document and, when it changes something, saves it whole before returning.
// Failures to read or write throw TStoreError (AddTask creates a missing file).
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
  // `kindWord` is the task row's kind column: a repeating kind records today
  // (with a trailing space, as the format has it) in "DateDone".
  void MarkDone(const QString& name, const QString& kindWord, const QString& todayText) const;
  static void MarkDone(TCryptMemIniFile& doc, const QString& name, const QString& kindWord,
                       const QString& todayText);
  // One load, one save (even when nothing changed). Per name: whether
  // "DateDone" equalled `todayText`.
  QVector<bool> ResetRepeating(const QStringList& names, const QString& todayText) const;

  // Section kind tests (case-sensitive substring tests).
  static bool IsFileSection(const QString& section);
  static bool IsMaskSection(const QString& section);
  static bool IsTaskSection(const QString& section);

  static void WriteTask(TCryptMemIniFile& doc, const TBackupTask& task);

 private:
  QString BasePath;
};
