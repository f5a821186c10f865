#include "ui/list_row_delegate.h"

#include <algorithm>

namespace {

// At 96 dpi: a 16-pixel picture with three pixels above and below.
constexpr int MinimumRowHeight = 22;
constexpr int TextPadding = 6;

}  // namespace

QSize TListRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(std::max({size.height(), option.fontMetrics.height() + TextPadding,
                           MinimumRowHeight}));
  return size;
}
