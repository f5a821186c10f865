#pragma once

#include <functional>

#include "ui/dialog_commands.h"

// What the main window takes from its surroundings. Empty members mean the
// program's own: the real dialogs, and the desktop's answer to whether it has
// a notification area. Tests substitute both.
struct TWindowServices {
  TDialogCommandsFactory MakeDialogs;
  std::function<bool()> TrayAvailable;
};
