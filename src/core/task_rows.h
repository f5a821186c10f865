#pragma once

#include <QString>
#include <QStringList>

// Status words of file rows.
inline const QString ProcessedWord = QStringLiteral("Обработано");
inline const QString NotProcessedWord = QStringLiteral("Не обработано");
inline const QString ProcessingWord = QStringLiteral("Обрабатывается...");
// Status word of a task row during a run.
inline const QString RunningWord = QStringLiteral("Выполняется...");
// Status word of a task row whose last run failed, until its next run or
// edit; never stored.
inline const QString ErrorWord = QStringLiteral("Ошибка");

// One line of the task list: name, kind word, time text, status word. A row
// of a task with an unknown kind holds only the name.
struct TTaskRow {
  QStringList Cells;

  QString Cell(int i) const { return i < Cells.size() ? Cells[i] : QString(); }
  QString Name() const { return Cell(0); }
  QString Kind() const { return Cell(1); }
  QString TimeText() const { return Cell(2); }
  QString Status() const { return Cell(3); }
  void SetStatus(const QString& status) {
    while (Cells.size() < 4) Cells.append(QString());
    Cells[3] = status;
  }
  bool operator==(const TTaskRow&) const = default;
};

// One line of the file list.
struct TFileRow {
  QString Path;
  QString Status;
  bool IsFolder = false;
  bool operator==(const TFileRow&) const = default;
};
