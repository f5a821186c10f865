#include "store/task_store.h"

#include <QFileInfo>
#include <algorithm>

#include "platform/credential_protection.h"
#include "platform/file_stamp.h"
#include "platform/stored_text.h"
#include "store/ini_text.h"

namespace {

const QString FilesPrefix = QStringLiteral("Files");
const QString MaskPrefix = QStringLiteral("Mask");

bool IsRepeatingKindWord(const QString& kindWord) {
  return kindWord == KindWord(TScheduleKind::Daily) || kindWord == KindWord(TScheduleKind::Weekly) ||
         kindWord == KindWord(TScheduleKind::Monthly);
}

// The section's name as the file spells it (names match without regard to case).
QString StoredSectionName(const TCryptMemIniFile& doc, const QString& name) {
  for (const QString& section : doc.ReadSections()) {
    if (SameIniName(section, name)) return section;
  }
  return name;
}

QString ReadPassword(const TCryptMemIniFile& doc, const QString& name) {
  const QString stored = doc.ReadString(name, QStringLiteral("Password"), QString());
  QString plain;
  QString error;
  if (!TryUnprotectSecret(stored, plain, &error)) {
    throw TSealedPasswordError(
        QStringLiteral("пароль архива задания \"%1\" не удаётся прочитать: %2. Введите пароль "
                       "в задании заново")
            .arg(name, error)
            .toStdString());
  }
  return plain;
}

QString ProtectPassword(const QString& name, const QString& plain) {
  try {
    return ProtectSecret(plain);
  } catch (const TSecretError& e) {
    throw TStoreError(QStringLiteral("Пароль архива задания \"%1\" не удаётся сохранить: %2")
                          .arg(name, QString::fromStdString(e.what()))
                          .toStdString());
  }
}

// The document with every password an older version stored in the clear
// sealed; the same document when there is none. Sealed when the file is
// written anyway, so that reading an old file never rewrites it. A key that
// cannot be made leaves the password as it was: the write must not fail for it.
TCryptMemIniFile WithClearPasswordsSealed(const TCryptMemIniFile& doc) {
  TCryptMemIniFile sealed = doc;
  for (const QString& section : doc.ReadSections()) {
    if (!TTaskStore::IsTaskSection(section)) continue;
    const QString stored = doc.ReadString(section, QStringLiteral("Password"), QString());
    if (stored.isEmpty() || IsProtectedSecret(stored)) continue;
    try {
      sealed.WriteString(section, QStringLiteral("Password"), ProtectSecret(stored));
    } catch (const TSecretError&) {
      return doc;
    }
  }
  return sealed;
}

}  // namespace

TTaskStore::TTaskStore(QString baseDatPath, TTaskStoreCache* cache)
    : BasePath(std::move(baseDatPath)), Cache(cache) {}

TCryptMemIniFile TTaskStore::Load() const {
  if (Cache == nullptr) {
    TCryptMemIniFile doc;
    doc.LoadFromFile(BasePath);
    return doc;
  }
  // The scheduler loads the file every second: one look at its stamp
  // replaces reading and parsing it while nobody has touched it. The copy
  // shares the cached document's memory until it is changed.
  if (Cache->Stamp.has_value() && FileStampOf(BasePath) == Cache->Stamp) return Cache->Doc;
  std::optional<TFileStamp> stamp;
  Cache->Stamp.reset();
  Cache->ResetKnown = false;
  const QByteArray bytes = TCryptMemIniFile::ReadDiskImage(BasePath, &stamp);
  TCryptMemIniFile doc;
  doc.LoadFromDiskImage(bytes);
  if (stamp.has_value()) {
    Cache->Bytes = bytes;
    Cache->Doc = doc;
    Cache->Stamp = stamp;
  }
  return doc;
}

void TTaskStore::Save(const TCryptMemIniFile& doc) const {
  if (Cache == nullptr) {
    WithClearPasswordsSealed(doc).SaveToFile(BasePath);
    return;
  }
  // The document as loaded, or the same bytes, over an untouched file:
  // nothing to write. The first test spares the idle tick the text.
  if (Cache->Stamp.has_value() && doc.IsUnchangedCopyOf(Cache->Doc) &&
      FileStampOf(BasePath) == Cache->Stamp)
    return;
  QByteArray bytes = doc.DiskImage();
  if (Cache->Stamp.has_value() && bytes == Cache->Bytes && FileStampOf(BasePath) == Cache->Stamp)
    return;
  bytes = WithClearPasswordsSealed(doc).DiskImage();
  Cache->Stamp.reset();
  Cache->ResetKnown = false;
  QString error;
  if (!WriteFileIfChanged(BasePath, bytes, &error)) throw TStoreError(error.toStdString());
  const std::optional<TFileStamp> stamp = FileStampOf(BasePath);
  if (stamp.has_value() && stamp->Size == bytes.size()) {
    // What the next load would read: the file's text, parsed (values lose
    // their surrounding blanks, as "DateDone" its trailing space).
    TCryptMemIniFile written;
    written.LoadFromDiskImage(bytes);
    Cache->Bytes = bytes;
    Cache->Doc = written;
    Cache->Stamp = stamp;
  }
}

QStringList TTaskStore::ReadSectionNames() const { return Load().ReadSections(); }

TBackupTask TTaskStore::ReadTask(const QString& name) const { return ReadTask(Load(), name); }

TBackupTask TTaskStore::ReadTask(const QString& name, QString& sealedProblem) const {
  TCryptMemIniFile doc = Load();
  sealedProblem.clear();
  const QString sealed = doc.ReadString(name, QStringLiteral("Password"), QString());
  QString plain;
  if (TryUnprotectSecret(sealed, plain, &sealedProblem)) return ReadTask(doc, name);
  if (sealedProblem.isEmpty()) sealedProblem = QStringLiteral("Сохранённый пароль повреждён");
  doc.WriteString(name, QStringLiteral("Password"), QString());
  TBackupTask task = ReadTask(doc, name);
  task.SealedPassword = sealed;
  return task;
}

TBackupTask TTaskStore::ReadTask(const TCryptMemIniFile& doc, const QString& name) {
  const auto text = [&](const char* key) {
    return doc.ReadString(name, QLatin1String(key), QString());
  };
  const auto number = [&](const char* key) { return doc.ReadInteger(name, QLatin1String(key), 0); };
  TBackupTask task;
  task.Name = StoredSectionName(doc, name);
  task.Type = number("Type");
  task.Level = number("Level");
  task.Password = ReadPassword(doc, name);
  task.Done = text("Done");
  task.DateDone = text("DateDone");
  task.Date = text("Date");
  task.Time = text("Time");
  task.EveryDay = text("EveryDay");
  task.EveryWeek = number("EveryWeek");
  task.TimeWeek = text("TimeWeek");
  task.EveryMonth = number("EveryMonth");
  task.TimeMonth = text("TimeMonth");
  task.TypeOutput = number("TypeOutput");
  task.OutPutDir = text("OutPutDir");
  task.PrivodName = number("PrivodName");
  task.Encryption = text("Encryption") == EncryptionAes256 ? EncryptionAes256 : EncryptionZip20;
  // No stored value holds a control character: the default says "absent".
  const QString absent(QChar(1));
  const auto present = [&](const char* key) { return doc.ReadString(name, QLatin1String(key), absent) != absent; };
  if (present("Incremental")) task.Incremental = number("Incremental") != 0;
  if (present("KeepVersions")) task.KeepVersions = std::clamp(number("KeepVersions"), 0, MaxKeepVersionsDays);

  const QString files = FilesPrefix + name;
  const QString masks = MaskPrefix + name;
  // A damaged "Count" must not send the loop through billions of keys: a
  // section cannot list more entries than it has lines.
  const int count = std::clamp(doc.ReadInteger(files, QStringLiteral("Count"), 0), 0,
                               static_cast<int>(doc.SectionLineCount(files)));
  for (int k = 1; k <= count; ++k) {
    task.Files << doc.ReadString(files, QString::number(k), QString());
    task.Masks << doc.ReadString(masks, QString::number(k), QString());
  }
  return task;
}

void TTaskStore::WriteTask(TCryptMemIniFile& doc, const TBackupTask& task) {
  const QString& name = task.Name;
  doc.WriteInteger(name, QStringLiteral("Type"), task.Type);
  doc.WriteInteger(name, QStringLiteral("Level"), task.Level);
  doc.WriteString(name, QStringLiteral("Password"),
                  task.Password.isEmpty() && !task.SealedPassword.isEmpty()
                      ? task.SealedPassword
                      : ProtectPassword(name, task.Password));
  doc.WriteString(name, QStringLiteral("Done"), NotDoneWord);
  doc.WriteString(name, QStringLiteral("DateDone"), QString());
  if (const std::optional<TScheduleKind> kind = task.ScheduleKind()) {
    switch (*kind) {
      case TScheduleKind::Once:
        doc.WriteString(name, QStringLiteral("Date"), task.Date);
        doc.WriteString(name, QStringLiteral("Time"), task.Time);
        break;
      case TScheduleKind::Daily:
        doc.WriteString(name, QStringLiteral("EveryDay"), task.EveryDay);
        break;
      case TScheduleKind::Weekly:
        doc.WriteInteger(name, QStringLiteral("EveryWeek"), task.EveryWeek);
        doc.WriteString(name, QStringLiteral("TimeWeek"), task.TimeWeek);
        break;
      case TScheduleKind::Monthly:
        doc.WriteInteger(name, QStringLiteral("EveryMonth"), task.EveryMonth);
        doc.WriteString(name, QStringLiteral("TimeMonth"), task.TimeMonth);
        break;
    }
  }
  doc.WriteInteger(name, QStringLiteral("TypeOutput"), task.TypeOutput);
  doc.WriteString(name, QStringLiteral("OutPutDir"), task.OutPutDir);
  if (task.Destination() == TDestinationKind::Disc)
    doc.WriteInteger(name, QStringLiteral("PrivodName"), task.PrivodName);
  // After the task's other keys; zip20 is the absent key, so a task of
  // the traditional cipher is stored as it always was.
  if (task.Encryption == EncryptionAes256) doc.WriteString(name, QStringLiteral("Encryption"), task.Encryption);
  // After the keys every task has; an absent value stays absent.
  if (task.Incremental) doc.WriteInteger(name, QStringLiteral("Incremental"), *task.Incremental ? 1 : 0);
  if (task.KeepVersions)
    doc.WriteInteger(name, QStringLiteral("KeepVersions"), std::clamp(*task.KeepVersions, 0, MaxKeepVersionsDays));

  const QString files = FilesPrefix + name;
  const QString masks = MaskPrefix + name;
  for (qsizetype k = 0; k < task.Files.size(); ++k) {
    doc.WriteString(files, QString::number(k + 1), task.Files.at(k));
  }
  for (qsizetype k = 0; k < task.Files.size(); ++k) {
    doc.WriteString(masks, QString::number(k + 1), task.Masks.value(k));
  }
  doc.WriteInteger(files, QStringLiteral("Count"), static_cast<int>(task.Files.size()));
}

void TTaskStore::AddTask(const TBackupTask& task) const {
  // A missing file is an empty store; the save below creates it.
  TCryptMemIniFile doc;
  if (QFileInfo::exists(BasePath)) doc = Load();
  WriteTask(doc, task);
  Save(doc);
}

void TTaskStore::ReplaceTask(const TBackupTask& task) const {
  TCryptMemIniFile doc = Load();
  doc.EraseSection(task.Name);
  doc.EraseSection(FilesPrefix + task.Name);
  doc.EraseSection(MaskPrefix + task.Name);
  WriteTask(doc, task);
  Save(doc);
}

void TTaskStore::DeleteTask(const QString& name) const {
  TCryptMemIniFile doc = Load();
  doc.EraseSection(name);
  doc.EraseSection(FilesPrefix + name);
  doc.EraseSection(MaskPrefix + name);
  Save(doc);
}

void TTaskStore::MarkDone(const QString& name, const QString& kindWord,
                          const QString& todayText) const {
  TCryptMemIniFile doc = Load();
  if (MarkDone(doc, name, kindWord, todayText)) Save(doc);
}

bool TTaskStore::MarkDone(TCryptMemIniFile& doc, const QString& name, const QString& kindWord,
                          const QString& todayText) {
  if (!doc.SectionExists(name)) return false;
  if (IsRepeatingKindWord(kindWord)) {
    doc.WriteString(name, QStringLiteral("DateDone"), todayText + QLatin1Char(' '));
    doc.WriteString(name, QStringLiteral("Done"), DoneWord);
  } else {
    // Deleted first, so "Done" moves to the end of the section.
    doc.DeleteKey(name, QStringLiteral("Done"));
    doc.WriteString(name, QStringLiteral("Done"), DoneWord);
  }
  return true;
}

bool TTaskStore::MarkDoneFor(TCryptMemIniFile& doc, const QString& name, const QString& kindWord,
                             const QString& dayText, const QString& todayText) {
  if (!MarkDone(doc, name, kindWord, dayText)) return false;
  if (dayText != todayText && IsRepeatingKindWord(kindWord))
    doc.WriteString(name, QStringLiteral("Done"), NotDoneWord);
  return true;
}

QVector<bool> TTaskStore::ResetRepeating(const QStringList& names, const QString& todayText) const {
  TCryptMemIniFile doc = Load();
  const bool asCached = Cache != nullptr && doc.IsUnchangedCopyOf(Cache->Doc);
  if (asCached && Cache->ResetKnown && Cache->ResetToday == todayText && Cache->ResetNames == names)
    return Cache->ResetAnswer;
  QVector<bool> doneToday;
  doneToday.reserve(names.size());
  for (const QString& name : names) {
    if (!doc.SectionExists(name)) {
      doneToday << false;
      continue;
    }
    const bool today = doc.ReadString(name, QStringLiteral("DateDone"), QString()) == todayText;
    if (!today) doc.WriteString(name, QStringLiteral("Done"), NotDoneWord);
    doneToday << today;
  }
  Save(doc);
  if (asCached && doc.IsUnchangedCopyOf(Cache->Doc)) {
    // Nothing was reset: the same question gets the same answer until the
    // file or the day changes.
    Cache->ResetKnown = true;
    Cache->ResetNames = names;
    Cache->ResetToday = todayText;
    Cache->ResetAnswer = doneToday;
  }
  return doneToday;
}

bool TTaskStore::IsFileSection(const QString& section) { return section.contains(FilesPrefix); }

bool TTaskStore::IsMaskSection(const QString& section) {
  return !IsFileSection(section) && section.contains(MaskPrefix);
}

bool TTaskStore::IsTaskSection(const QString& section) {
  return !IsFileSection(section) && !IsMaskSection(section);
}
