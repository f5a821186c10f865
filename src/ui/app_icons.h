#pragma once

#include <QIcon>
#include <QList>
#include <QString>

// The program's own picture set, bundled as SVG so it stays sharp at every
// screen scale.
enum class TAppIcon {
  Program,
  NewTask,
  EditTask,
  RunNow,
  DeleteTask,
  Settings,
  Help,
  About,
  Exit,
  General,
  Ftp,
  Notifications,
  Updates,
  WebSite,
  Mail,
  ShowHide,
  File,
  Folder,
  Restore,
};

// Resource path of the picture, ":/icons/<name>.svg".
QString AppIconPath(TAppIcon which);
QIcon AppIcon(TAppIcon which);
QList<TAppIcon> AllAppIcons();
