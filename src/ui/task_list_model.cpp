/*
 * Keeps a copy of the task rows and serves it to Qt views as a flat table of four columns. SetRows
 * replaces the copy, while data and headerData answer each cell and header from it, with the
 * status column coloured.
 */
#include "ui/task_list_model.h"

#include "ui/status_colors.h"

TTaskListModel::TTaskListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TTaskListModel::SetRows(const QVector<TTaskRow>& rows) {
  if (rows.size() == Rows.size()) {
    Rows = rows;
    // An empty list sends no signal, because index(-1, …) would give invalid corner indexes.
    if (!Rows.isEmpty()) emit dataChanged(index(0, 0), index(Rows.size() - 1, ColumnCount - 1));
    return;
  }
  beginResetModel();
  Rows = rows;
  endResetModel();
}

int TTaskListModel::rowCount(const QModelIndex& parent) const {
  // The table is flat, so any valid parent (a child level) has no rows.
  return parent.isValid() ? 0 : Rows.size();
}

int TTaskListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant TTaskListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Rows.size()) return QVariant();
  const TTaskRow& row = Rows[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return row.Cell(index.column());
    case Qt::ForegroundRole:
      // Only column 3, headed Status, gets a colour, and that colour comes from the row's status.
      return index.column() == 3 ? StatusForeground(row.Status()) : QVariant();
    default:
      return QVariant();
  }
}

QVariant TTaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  switch (section) {
    case 0: return QStringLiteral("Имя задания");
    case 1: return QStringLiteral("Тип задания");
    case 2: return QStringLiteral("Время");
    case 3: return QStringLiteral("Статус");
    default: return QVariant();
  }
}
