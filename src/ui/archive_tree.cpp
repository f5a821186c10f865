/*
 * Builds a checkable tree of an archive's entries from flat names split on '/', narrows it by a
 * text, and reports what is checked. Show makes folder items on demand through a hash keyed by the
 * joined path, so a folder named by several rows, or implied only by its files, gets a single
 * item. Folder items are auto-tristate, so Qt carries a folder's check state to everything under
 * it. Each column-0 change restarts a zero-interval single-shot timer, so a burst of itemChanged
 * signals yields one CheckedChanged. CheckedNames and Checked both walk every item: the first
 * collects stored names, the second counts checked files and their bytes.
 */
#include "ui/archive_tree.h"

#include <QDateTime>
#include <QHash>
#include <QHeaderView>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include "ui/app_icons.h"
#include "ui/size_text.h"

namespace {

// The stored name of an item that is an entry of the archive (a folder that
// only its files imply has none).
constexpr int EntryNameRole = Qt::UserRole;
// The file's byte count, summed by Checked; folder items never get it.
constexpr int SizeRole = Qt::UserRole + 1;
// True on folder items: Checked skips them, and the automatic expansion in Show stops at the first
// item without it.
constexpr int FolderRole = Qt::UserRole + 2;

// Hides `item` unless it, a descendant or an ancestor matches, and returns whether it stays shown.
// A match is passed down as shownByFolder, so all under a matching folder stays visible. Example:
// the text "doc" on a/docs/x.txt: "docs" matches, x.txt is shown by its folder, and "a" stays
// shown because a child does.
bool Filtered(QTreeWidgetItem* item, const QString& text, bool shownByFolder) {
  const bool matches = shownByFolder || text.isEmpty() || item->text(0).contains(text, Qt::CaseInsensitive);
  bool shown = matches;
  // The recursive call stands first in the ||, so once `shown` is true the remaining children are
  // still visited and hidden or shown; put the other way round, short-circuiting would leave them
  // untouched.
  for (int i = 0; i < item->childCount(); ++i) shown = Filtered(item->child(i), text, matches) || shown;
  item->setHidden(!shown);
  return shown;
}

}  // namespace

TArchiveTree::TArchiveTree(QWidget* parent) : QTreeWidget(parent), Recount(new QTimer(this)) {
  setColumnCount(3);
  setHeaderLabels({QStringLiteral("Имя"), QStringLiteral("Размер"), QStringLiteral("Изменён")});
  header()->setSectionResizeMode(0, QHeaderView::Stretch);
  header()->setStretchLastSection(false);
  header()->resizeSection(1, 100);
  header()->resizeSection(2, 130);
  setUniformRowHeights(true);
  // A click on a folder's check box checks thousands of items: the count is
  // made once they have all changed.
  Recount->setSingleShot(true);
  // A zero interval fires once control is back in the event loop, after every item of the click
  // has changed.
  Recount->setInterval(0);
  connect(Recount, &QTimer::timeout, this, &TArchiveTree::CheckedChanged);
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
    // Only column 0 holds the check box, so changes to other columns do not restart the count.
    if (column == 0) Recount->start();
  });
}

void TArchiveTree::Show(const QVector<TArchiveRow>& rows) {
  // Blocked signals keep the thousands of setCheckState calls below from emitting itemChanged;
  // CheckedChanged is emitted once at the end instead.
  const QSignalBlocker quiet(this);
  setUpdatesEnabled(false);
  clear();
  const QIcon folderIcon = AppIcon(TAppIcon::Folder);
  const QIcon fileIcon = AppIcon(TAppIcon::File);
  // Folder items by their joined path, e.g. "a/b", so each folder is made once however many rows
  // name it.
  QHash<QByteArray, QTreeWidgetItem*> folders;
  QList<QTreeWidgetItem*> top;
  const auto newItem = [&](QTreeWidgetItem* parent, const QByteArray& part, bool folder) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromUtf8(part));
    item->setIcon(0, folder ? folderIcon : fileIcon);
    item->setCheckState(0, Qt::Unchecked);
    Qt::ItemFlags flags = item->flags() | Qt::ItemIsUserCheckable;
    if (folder) flags |= Qt::ItemIsAutoTristate;
    item->setFlags(flags);
    item->setData(0, FolderRole, folder);
    if (parent != nullptr)
      parent->addChild(item);
    else
      top.append(item);
    return item;
  };
  // The folder item of `path` ("a/b"), made with its parents when missing.
  const auto folderItem = [&](const QList<QByteArray>& parts, qsizetype count) {
    QTreeWidgetItem* parent = nullptr;
    QByteArray path;
    for (qsizetype i = 0; i < count; ++i) {
      if (i > 0) path += '/';
      path += parts[i];
      // A reference into the hash: a missing path inserts null here, and the new item is stored in
      // that same slot.
      QTreeWidgetItem*& item = folders[path];
      if (item == nullptr) item = newItem(parent, parts[i], true);
      parent = item;
    }
    return parent;
  };
  for (const TArchiveRow& row : rows) {
    QList<QByteArray> parts = row.Name.split('/');
    // Empty parts from leading, trailing or doubled slashes are dropped: "/a//b/" gives "a", "b".
    // A name of slashes only leaves nothing and the row is skipped.
    parts.removeAll(QByteArray());
    if (parts.isEmpty()) continue;
    QTreeWidgetItem* item = nullptr;
    if (row.Folder) {
      // A folder row reuses the item its files may already have made; its stored name and time are
      // then set on it, and a later row for the same path overwrites them.
      item = folderItem(parts, parts.size());
    } else {
      // With count parts.size()-1 the file goes under its folder; a top-level file gives count 0,
      // folderItem returns null, and the file lands in `top`.
      item = newItem(folderItem(parts, parts.size() - 1), parts.last(), false);
      item->setText(1, SizeText(row.Size));
      item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
      item->setData(0, SizeRole, row.Size);
    }
    item->setData(0, EntryNameRole, row.Name);
    item->setText(2, QDateTime::fromSecsSinceEpoch(row.ModifyTime).toString(QStringLiteral("dd.MM.yyyy hh:mm")));
  }
  // Top-level items are added in one call, with their children already attached.
  addTopLevelItems(top);
  sortItems(0, Qt::AscendingOrder);
  // A backup holds its folders under their full paths: the chain of lone
  // folders down to the first that holds more opens by itself.
  for (QTreeWidgetItem* item = topLevelItemCount() == 1 ? topLevelItem(0) : nullptr;
       item != nullptr && item->data(0, FolderRole).toBool();
       item = item->childCount() == 1 ? item->child(0) : nullptr)
    item->setExpanded(true);
  setUpdatesEnabled(true);
  emit CheckedChanged();
}

// The text is trimmed, so spaces alone act as no filter and show every item; with a text,
// everything is expanded so matches deep inside are visible, while clearing it leaves the
// expansion as it is.
void TArchiveTree::Filter(const QString& text) {
  setUpdatesEnabled(false);
  const QString wanted = text.trimmed();
  for (int i = 0; i < topLevelItemCount(); ++i) Filtered(topLevelItem(i), wanted, false);
  if (!wanted.isEmpty()) expandAll();
  setUpdatesEnabled(true);
}

QList<QByteArray> TArchiveTree::CheckedNames() const {
  QList<QByteArray> names;
  // The iterator takes a non-const tree; it visits items in pre-order, and with its default flags
  // hidden items too, so a checked item the filter hides still counts.
  for (QTreeWidgetItemIterator it(const_cast<TArchiveTree*>(this)); *it != nullptr; ++it) {
    const QTreeWidgetItem* item = *it;
    if (item->checkState(0) != Qt::Checked) continue;
    const QByteArray name = item->data(0, EntryNameRole).toByteArray();
    // A folder implied only by its files has no stored name and is left out; a checked folder adds
    // its own name as well as those of its checked items.
    if (!name.isEmpty()) names.append(name);
  }
  return names;
}

TArchiveTree::TTotals TArchiveTree::Checked() const {
  TTotals totals;
  for (QTreeWidgetItemIterator it(const_cast<TArchiveTree*>(this)); *it != nullptr; ++it) {
    const QTreeWidgetItem* item = *it;
    // Partially checked folders fail the first test; fully checked folders are skipped so each
    // file is counted once.
    if (item->checkState(0) != Qt::Checked || item->data(0, FolderRole).toBool()) continue;
    ++totals.Files;
    totals.Bytes += item->data(0, SizeRole).toLongLong();
  }
  return totals;
}
