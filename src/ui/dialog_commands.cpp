/*
 * Adapts TDialogHost to IDialogCommands: the factory makes a host owned by the window and wraps
 * it, and each command is forwarded only while the host still exists.
 */
#include "ui/dialog_commands.h"

#include <QPointer>

#include "ui/dialog_host.h"

namespace {

class TDialogHostCommands final : public IDialogCommands {
 public:
  TDialogHostCommands(TMainController& controller, QWidget* window)
      : Host(new TDialogHost(controller, window)) {}
  // The host is a child of the window: whichever of the two goes first, the
  // other must not delete it again.
  ~TDialogHostCommands() override { delete Host.data(); }
  TDialogHostCommands(const TDialogHostCommands&) = delete;
  TDialogHostCommands& operator=(const TDialogHostCommands&) = delete;

  void OpenTaskEditor(bool editMode, const QString& taskName) override {
    if (Host) Host->OpenTaskEditor(editMode, taskName);
  }
  void OpenSettingsDialog(int tab) override { if (Host) Host->OpenSettingsDialog(tab); }
  void ShowAbout() override { if (Host) Host->ShowAbout(); }
  void OpenRestoreWindow(const QString& taskName) override { if (Host) Host->OpenRestoreWindow(taskName); }
  void ShowHelp() override { if (Host) Host->ShowHelp(); }
  void OpenWebSite() override { if (Host) Host->OpenWebSite(); }
  void WriteSupportMail() override { if (Host) Host->WriteSupportMail(); }
  void CloseOpenDialogs() override { if (Host) Host->CloseOpenDialogs(); }

 private:
  // A QPointer becomes null when the window deletes the host first, so commands then do nothing
  // and the destructor deletes null, which is harmless.
  QPointer<TDialogHost> Host;
};

}  // namespace

// The caller owns the wrapper; the host itself belongs to the window's object tree.
std::unique_ptr<IDialogCommands> MakeDialogHostCommands(TMainController& controller,
                                                        QWidget* window) {
  return std::make_unique<TDialogHostCommands>(controller, window);
}
