#include "ui/dialog_host.h"

#include <QWidget>

TDialogHost::TDialogHost(TMainController& controller, QWidget* parent)
    : QObject(parent), Controller(controller), Parent(parent) {}

TDialogHost::~TDialogHost() = default;

void TDialogHost::OpenTaskEditor(bool, const QString&) {}
void TDialogHost::OpenSettingsDialog(int) {}
void TDialogHost::ShowAbout() {}
void TDialogHost::ShowHelp() {}
void TDialogHost::OpenWebSite() {}
void TDialogHost::WriteSupportMail() {}
