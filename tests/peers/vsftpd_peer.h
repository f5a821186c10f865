#pragma once

#include <QString>

#include "daemon_peer.h"

// vsftpd on 127.0.0.1 with explicit TLS (log-in and data protected), a
// throwaway certificate made by openssl in `folder`, and one virtual user
// ("arkwell", Password()) checked by PAM against a user database of the
// peer's own. The user writes into Root()/files ("files" on the server).
// vsftpd starts only as root; its PAM service file lives in /etc/pam.d for
// as long as the peer does.
class TVsftpdPeer {
 public:
  explicit TVsftpdPeer(QString folder);
  ~TVsftpdPeer();
  TVsftpdPeer(const TVsftpdPeer&) = delete;
  TVsftpdPeer& operator=(const TVsftpdPeer&) = delete;

  // 0 when it did not start (StartError() says why).
  int Port() const { return Daemon.Port(); }
  const QString& StartError() const { return Error; }
  static QString User() { return QStringLiteral("arkwell"); }
  static QString Password() { return QStringLiteral("ftps-Pa55"); }
  // The folder "files" of the server on the local disk.
  QString Files() const { return Folder + QStringLiteral("/root/files"); }
  // The certificate's public key as the program pins it ("sha256//<base64>").
  const QString& Fingerprint() const { return KeyFingerprint; }
  bool DropSessions() { return Daemon.DropSessions(); }

 private:
  bool MakeCertificate();
  bool MakeUsers();

  QString Folder;
  QString PamService;
  QString KeyFingerprint;
  TDaemonPeer Daemon;
  QString Error;
};
