/*
 * Shows and trusts the key a server presents. FetchServerKey reads the SFTP host key or the TLS
 * certificate fingerprint, and whether it is already trusted. TrustServerKey fetches the key again
 * and writes it to the known hosts file or the pinned certificates file only when it still equals
 * the fingerprint the caller passes. Both check host and port with PortOf and then build the
 * server with RemoteServerFromSettings.
 */
#include "run/server_trust.h"

#include <QFile>
#include <cstring>

#include "core/main_controller.h"
#include "remote/host_keys.h"
#include "remote/tls_trust.h"
#include "run/remote_settings.h"

namespace {

using arkwell::remote::TProtocol;

bool PortOf(const TAppSettings& settings, int& port) {
  bool ok = false;
  port = settings.FtpPort.trimmed().toInt(&ok, 10);
  // Both fields are trimmed; a blank host fails even when the port is valid.
  return ok && port > 0 && port <= 65535 && !settings.FtpHost.trimmed().isEmpty();
}

}  // namespace

TServerKey TServerTrust::FetchServerKey(const TAppSettings& settings) {
  TServerKey key;
  int port = 0;
  // Bad settings give an empty key; a protocol with neither SFTP nor TLS gives only Where, with no
  // fingerprint.
  if (!PortOf(settings, port)) return key;
  const arkwell::remote::TServer server = RemoteServerFromSettings(settings, Paths, port);
  key.Where = QString::fromStdString(server.Host) + QLatin1Char(':') + QString::number(port);
  if (server.Protocol == TProtocol::Sftp) {
    const arkwell::remote::THostKey hostKey = arkwell::remote::FetchHostKey(server);
    if (hostKey.Blob.empty()) return key;
    key.Fingerprint = QString::fromStdString(hostKey.Fingerprint());
    key.Known = arkwell::remote::IsKnownHostKey(server, hostKey);
  } else if (server.Protocol == TProtocol::Ftps ||
             ((server.Protocol == TProtocol::WebDav || server.Protocol == TProtocol::S3) && server.Tls)) {
    key.Fingerprint = QString::fromStdString(arkwell::remote::TlsFingerprint(server));
    // Known needs a non-empty fingerprint, so an unreadable certificate never counts as pinned,
    // even if no pin is stored either.
    key.Known = !key.Fingerprint.isEmpty() &&
                arkwell::remote::PinnedFingerprint(server.PinnedCertificates, server.Host, server.Port) ==
                    key.Fingerprint.toStdString();
  }
  return key;
}

bool TServerTrust::TrustServerKey(const TAppSettings& settings, const QString& fingerprint, QString* problem) {
  int port = 0;
  if (!PortOf(settings, port)) {
    if (problem != nullptr) *problem = QStringLiteral("Укажите хост и порт сервера");
    return false;
  }
  const arkwell::remote::TServer server = RemoteServerFromSettings(settings, Paths, port);
  int error = 0;
  bool written = false;
  std::string file;
  // The key is fetched once more: only the one the user saw is trusted.
  if (server.Protocol == TProtocol::Sftp) {
    const arkwell::remote::THostKey hostKey = arkwell::remote::FetchHostKey(server);
    if (hostKey.Blob.empty() || QString::fromStdString(hostKey.Fingerprint()) != fingerprint) {
      if (problem != nullptr) *problem = QStringLiteral("Ключ сервера изменился или сервер недоступен");
      return false;
    }
    file = server.OwnKnownHosts;
    written = arkwell::remote::TrustHostKey(server, hostKey, error);
  } else {
    const std::string now = arkwell::remote::TlsFingerprint(server);
    if (now.empty() || QString::fromStdString(now) != fingerprint) {
      if (problem != nullptr) *problem = QStringLiteral("Сертификат сервера изменился или сервер недоступен");
      return false;
    }
    file = server.PinnedCertificates;
    written = arkwell::remote::PinFingerprint(server.PinnedCertificates, server.Host, server.Port, now, error);
  }
  // error is set by the write call and rendered with strerror after the file's name.
  if (!written && problem != nullptr)
    *problem = QStringLiteral("Не могу записать файл ") + QFile::decodeName(file.c_str()) + QStringLiteral(": ") +
               QString::fromLocal8Bit(std::strerror(error));
  return written;
}
