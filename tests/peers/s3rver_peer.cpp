#include "s3rver_peer.h"

#include <QDir>
#include <QFile>

TS3rverPeer::TS3rverPeer(QString folder) : Data(std::move(folder)) {
  QDir().mkpath(Data);
  if (!QFile::exists(QStringLiteral(ARKWELL_S3RVER))) {
    Error = QStringLiteral("s3rver is not installed in the build (./test.sh installs it): ") +
            QStringLiteral(ARKWELL_S3RVER);
    return;
  }
  // Its continuation tokens use a cipher Node.js keeps only in OpenSSL's
  // legacy provider: without it a listing cut short by max-keys fails.
  Daemon.Start({}, {},
               {QStringLiteral("/usr/bin/env"), QStringLiteral("NODE_OPTIONS=--openssl-legacy-provider"),
                QStringLiteral(ARKWELL_S3RVER), QStringLiteral("--directory"), Data, QStringLiteral("--address"),
                QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("{port}"),
                QStringLiteral("--configure-bucket"), QStringLiteral("backups"), QStringLiteral("--silent")},
               &Error, true);
}

QString TS3rverPeer::ObjectPath(const QString& key) const {
  return Data + QStringLiteral("/backups/") + key + QStringLiteral("._S3rver_object");
}
