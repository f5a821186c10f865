/*
 * Turns the saved server settings into the server description the remote transfer clients take,
 * and reads the protocol word on its own. Text fields are trimmed where a stray space would change
 * the target; the port comes from the caller, not the settings.
 */
#include "run/remote_settings.h"

#include <QDir>
#include <QFile>

#include "core/main_controller.h"
#include "store/app_settings.h"

arkwell::remote::TProtocol SettingsProtocol(const TAppSettings& settings) {
  return arkwell::remote::ProtocolFromWord(settings.FtpProtocol.trimmed().toStdString())
      .value_or(arkwell::remote::TProtocol::Ftp);
}

arkwell::remote::TServer RemoteServerFromSettings(const TAppSettings& settings, const TAppPaths& paths, int port) {
  arkwell::remote::TServer server;
  server.Protocol = SettingsProtocol(settings);
  server.Host = settings.FtpHost.trimmed().toStdString();
  server.Port = port;
  server.User = settings.FtpUser.toStdString();
  server.Password = settings.FtpPassword.toStdString();
  server.Passive = settings.FtpPassive;
  server.Tls = settings.FtpTls;
  // A blank or empty region falls back to us-east-1.
  server.Region = settings.FtpRegion.trimmed().isEmpty() ? std::string("us-east-1")
                                                         : settings.FtpRegion.trimmed().toStdString();
  // File paths go through QFile::encodeName, so the std::string holds the name in the platform's
  // local file name encoding rather than UTF-16.
  server.KeyFile = QFile::encodeName(settings.FtpKeyFile).toStdString();
  server.UserKnownHosts = QFile::encodeName(QDir::homePath() + QStringLiteral("/.ssh/known_hosts")).toStdString();
  server.OwnKnownHosts = QFile::encodeName(paths.DataFolder + QStringLiteral("known_hosts")).toStdString();
  server.PinnedCertificates = QFile::encodeName(paths.DataFolder + QStringLiteral("pinned_certificates")).toStdString();
  return server;
}
