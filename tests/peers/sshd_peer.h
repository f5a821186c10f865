#pragma once

#include <QString>

#include "daemon_peer.h"

// OpenSSH's sshd -D on 127.0.0.1 with a config, a host key and a user key
// of its own, made in `folder`: key log-ins only, for the user the tests
// run as, SFTP in the server's own process.
class TSshdPeer {
 public:
  explicit TSshdPeer(QString folder);

  // 0 when it did not start (StartError() says why).
  int Port() const { return Daemon.Port(); }
  const QString& StartError() const { return Error; }
  // The key the server accepts, and one it does not know.
  QString UserKey() const { return Folder + QStringLiteral("/user_key"); }
  QString StrangerKey() const { return Folder + QStringLiteral("/stranger_key"); }
  QString HostPublicKey() const { return Folder + QStringLiteral("/host_key.pub"); }
  // The host key's line for a known_hosts file, and its fingerprint as
  // ssh-keygen -l shows it ("SHA256:...").
  QString KnownHostsLine() const;
  QString HostFingerprint() const;
  static QString UserName();
  bool DropSessions() { return Daemon.DropSessions(); }

 private:
  QString Folder;
  TDaemonPeer Daemon;
  QString Error;
};
