#pragma once

#include <QString>

#include "daemon_peer.h"

// s3rver from npm (the pinned version test.sh installs into the build,
// ARKWELL_S3RVER) on 127.0.0.1 with the bucket "backups", its data in
// `folder`. Objects lie on the disk as "<key>._S3rver_object", their
// modification time the object's. It takes any secret key but not an unknown
// access key. It serves every connection in its one process: DropSessions
// restarts it on the same port.
class TS3rverPeer {
 public:
  explicit TS3rverPeer(QString folder);

  // 0 when it did not start (StartError() says why).
  int Port() const { return Daemon.Port(); }
  const QString& StartError() const { return Error; }
  static QString AccessKey() { return QStringLiteral("S3RVER"); }
  static QString SecretKey() { return QStringLiteral("S3RVER"); }
  // Where the object `key` of the bucket lies on the disk.
  QString ObjectPath(const QString& key) const;
  bool DropSessions() { return Daemon.DropSessions(); }

 private:
  QString Data;
  TDaemonPeer Daemon;
  QString Error;
};
