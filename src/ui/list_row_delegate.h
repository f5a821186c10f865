#pragma once

#include <QStyledItemDelegate>

// Rows of the window's lists: the same comfortable height in both lists,
// whether a row carries a picture or not.
class TListRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
