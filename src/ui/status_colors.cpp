/*
 * Maps a status word from the task rows to a foreground brush for the lists. Done or processed
 * words, running or processing words and the error word each get their own fixed brush.
 */
#include "ui/status_colors.h"

#include <QBrush>
#include <QColor>

#include "core/task_rows.h"
#include "store/backup_task.h"

QVariant StatusForeground(const QString& status) {
  if (status == DoneWord || status == ProcessedWord) return QBrush(QColor(0x2b, 0x8a, 0x3e));
  if (status.startsWith(RunningWord) || status == ProcessingWord) return QBrush(QColor(0x18, 0x64, 0xab));
  if (status == ErrorWord) return QBrush(QColor(0xc9, 0x2a, 0x2a));
  return QVariant();
}
