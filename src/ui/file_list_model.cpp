/*
 * Table model over a vector of file rows: column 0 shows the path with the platform's separators,
 * a file or folder icon and a tooltip; column 1 shows the status text, coloured by
 * StatusForeground. The two icons are loaded once in the constructor and shared by all rows.
 */
#include "ui/file_list_model.h"

#include <QDir>

#include "ui/app_icons.h"
#include "ui/status_colors.h"

TFileListModel::TFileListModel(QObject* parent)
    : QAbstractTableModel(parent),
      FileIcon(AppIcon(TAppIcon::File)),
      FolderIcon(AppIcon(TAppIcon::Folder)) {}

void TFileListModel::SetRows(const QVector<TFileRow>& rows) {
  // Same count: rows are replaced in place and one dataChanged covers every cell, so selection and
  // scroll survive; a different count needs a full reset, since rows came or went.
  if (rows.size() == Rows.size()) {
    Rows = rows;
    // With zero rows the range would start at row -1, so no signal is sent.
    if (!Rows.isEmpty()) emit dataChanged(index(0, 0), index(Rows.size() - 1, ColumnCount - 1));
    return;
  }
  beginResetModel();
  Rows = rows;
  endResetModel();
}

int TFileListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: no valid index has children.
  return parent.isValid() ? 0 : Rows.size();
}

int TFileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
  // Rows past the vector's end give an empty value instead of being read.
  if (!index.isValid() || index.row() >= Rows.size()) return QVariant();
  const TFileRow& row = Rows[index.row()];
  const bool pathColumn = index.column() == 0;
  switch (role) {
    case Qt::DisplayRole:
      return pathColumn ? QDir::toNativeSeparators(row.Path) : row.Status;
    case Qt::ToolTipRole:
      return pathColumn ? QDir::toNativeSeparators(row.Path) : QVariant();
    case Qt::DecorationRole:
      return pathColumn ? (row.IsFolder ? FolderIcon : FileIcon) : QVariant();
    case Qt::ForegroundRole:
      return pathColumn ? QVariant() : StatusForeground(row.Status);
    default:
      return QVariant();
  }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  switch (section) {
    case 0: return QStringLiteral("Файлы задания");
    case 1: return QStringLiteral("Статус");
    default: return QVariant();
  }
}
