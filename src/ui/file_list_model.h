#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QVector>

#include "core/task_rows.h"

// The file list: the entries of one task, each with a file or folder picture
// before its path, and its status.
class TFileListModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TFileListModel(QObject* parent = nullptr);

  // Shows `rows`; with an unchanged number of rows only the texts change,
  // so the row a run has selected stays selected.
  void SetRows(const QVector<TFileRow>& rows);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  static constexpr int ColumnCount = 2;

 private:
  QVector<TFileRow> Rows;
  QIcon FileIcon;
  QIcon FolderIcon;
};
