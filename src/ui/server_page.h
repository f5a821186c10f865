#pragma once

#include <QWidget>

#include "ui/dialog_prompts.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class IServerTrust;
struct TAppSettings;

// The settings dialog's "Сервер" page: the protocol and the server's fields,
// the earlier archives kept there, and "Доверять этому ключу", which shows
// the key (SFTP) or certificate (FTPS, https) the server has now and, on the
// user's yes, adds it to the program's trusted ones. Each field is enabled
// only for the protocols that use it.
class TServerPage : public QWidget {
  Q_OBJECT
 public:
  // `trust` may be null (no key can be fetched then).
  TServerPage(IServerTrust* trust, TDialogPrompts& prompts, QWidget* parent = nullptr);

  void Fill(const TAppSettings& settings);
  void Take(TAppSettings& settings) const;

 private:
  void ProtocolChanged();
  void ChooseKeyFile();
  void TrustServerKey();
  // The settings' word of the chosen protocol.
  QString Protocol() const;

  IServerTrust* Trust;
  TDialogPrompts& Prompts;
  QComboBox* ProtocolBox = nullptr;
  QLineEdit* HostField = nullptr;
  QLineEdit* PortField = nullptr;
  QLineEdit* UserField = nullptr;
  QLineEdit* PasswordField = nullptr;
  QLineEdit* PathField = nullptr;
  QCheckBox* PassiveCheck = nullptr;
  QCheckBox* TlsCheck = nullptr;
  QLineEdit* RegionField = nullptr;
  QLineEdit* KeyFileField = nullptr;
  QPushButton* KeyFileButton = nullptr;
  QSpinBox* KeepRemoteBox = nullptr;
  QPushButton* TrustButton = nullptr;
};
