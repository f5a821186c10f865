#include "ui/dialog_icons.h"

// Outside any namespace: the macro declares the resource's initialiser.
static void RegisterDialogResources() { Q_INIT_RESOURCE(dialogs); }

QIcon DialogIcon(const QString& name) {
  static const bool registered = [] {
    RegisterDialogResources();
    return true;
  }();
  (void)registered;
  return QIcon(QStringLiteral(":/dialog_icons/") + name);
}
