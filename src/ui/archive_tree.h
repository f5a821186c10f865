#pragma once

#include <QList>
#include <QTreeWidget>

#include "core/restore_service.h"

class QTimer;

// An archive's folders and files as a tree with check boxes: "Имя", "Размер",
// "Изменён". Checking a folder checks everything in it. A filter narrows the
// tree to the names that contain a text (and the folders on their way); a
// folder whose name matches keeps all it holds.
class TArchiveTree final : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TArchiveTree(QWidget* parent = nullptr);

  // Replaces the tree by the archive's entries.
  void Show(const QVector<TArchiveRow>& rows);
  void Filter(const QString& text);

  // The checked entries, by stored name, in tree order.
  QList<QByteArray> CheckedNames() const;
  struct TTotals {
    int Files = 0;
    qint64 Bytes = 0;
  };
  TTotals Checked() const;

 signals:
  // The checked files changed (announced once per batch of changes).
  void CheckedChanged();

 private:
  QTimer* Recount = nullptr;
};
