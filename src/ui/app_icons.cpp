#include "ui/app_icons.h"

// The resources live in a static library, so nothing would pull their
// registration into the program unless it is called by name.
static void RegisterIconResources() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(icons);
    return true;
  }();
  (void)registered;
}

namespace {

const char* IconName(TAppIcon which) {
  switch (which) {
    case TAppIcon::Program: return "arkwell";
    case TAppIcon::NewTask: return "new_task";
    case TAppIcon::EditTask: return "edit_task";
    case TAppIcon::RunNow: return "run_now";
    case TAppIcon::DeleteTask: return "delete_task";
    case TAppIcon::Settings: return "settings";
    case TAppIcon::Help: return "help";
    case TAppIcon::About: return "about";
    case TAppIcon::Exit: return "exit";
    case TAppIcon::General: return "general";
    case TAppIcon::Ftp: return "ftp";
    case TAppIcon::Notifications: return "notifications";
    case TAppIcon::Updates: return "updates";
    case TAppIcon::WebSite: return "web_site";
    case TAppIcon::Mail: return "mail";
    case TAppIcon::ShowHide: return "show_hide";
    case TAppIcon::File: return "file";
    case TAppIcon::Folder: return "folder";
    case TAppIcon::Restore: return "restore";
  }
  return "arkwell";
}

}  // namespace

QString AppIconPath(TAppIcon which) {
  RegisterIconResources();
  return QStringLiteral(":/icons/%1.svg").arg(QLatin1String(IconName(which)));
}

QIcon AppIcon(TAppIcon which) {
  const QString path = AppIconPath(which);
  QIcon icon;
  // The same drawing for a selected list row or a highlighted menu item:
  // a generated tint would muddy the colours.
  for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected}) {
    icon.addFile(path, QSize(), mode);
  }
  return icon;
}

QList<TAppIcon> AllAppIcons() {
  return {TAppIcon::Program,  TAppIcon::NewTask,       TAppIcon::EditTask, TAppIcon::RunNow,
          TAppIcon::DeleteTask, TAppIcon::Settings,    TAppIcon::Help,     TAppIcon::About,
          TAppIcon::Exit,     TAppIcon::General,       TAppIcon::Ftp,      TAppIcon::Notifications,
          TAppIcon::Updates,  TAppIcon::WebSite,       TAppIcon::Mail,     TAppIcon::ShowHide,
          TAppIcon::File,     TAppIcon::Folder,        TAppIcon::Restore};
}
