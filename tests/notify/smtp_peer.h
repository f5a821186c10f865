#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include "peer_process.h"

// The SMTP server of tests/peers on 127.0.0.1, with the messages it accepted.
class TSmtpPeer {
 public:
  enum class TMode { Plain, StartTls };

  // Accounts are "user:password" items.
  bool Start(TMode mode, const QStringList& accounts, QString* error);
  int Port() const { return Process.Port(); }

  // Every message accepted so far, oldest first (see smtp_server.py for the
  // fields).
  QVector<QJsonObject> Messages() const;

  // The certificate the server shows in StartTls mode.
  QString CertificateFile() const { return Folder.filePath(QStringLiteral("cert.pem")); }

 private:
  bool MakeCertificate(QString* error);

  QTemporaryDir Folder;
  TPeerProcess Process;
};
