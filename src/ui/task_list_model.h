#pragma once

#include <QAbstractTableModel>
#include <QVector>

#include "core/task_rows.h"

// The task list: one line per task row, the four texts in their columns.
class TTaskListModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TTaskListModel(QObject* parent = nullptr);

  // Shows `rows`. When the number of rows is unchanged only the texts are
  // updated, so the selection and the scroll position stay where they are.
  void SetRows(const QVector<TTaskRow>& rows);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  static constexpr int ColumnCount = 4;

 private:
  QVector<TTaskRow> Rows;
};
