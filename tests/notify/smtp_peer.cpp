/*
 * Runs an SMTP server script on loopback as a child process and reads back the messages it
 * accepted. Start builds the script's arguments: an output file in the object's own temporary
 * folder, and one "--account" pair per account. In StartTls mode it also passes a certificate and
 * key that MakeCertificate writes into the same folder first. Messages later reads that output
 * file as JSON lines. All three files live in the folder, which goes away with the object.
 */
#include "smtp_peer.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>

bool TSmtpPeer::MakeCertificate(QString* error) {
  // A fresh self-signed certificate for 127.0.0.1 per server.
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                 QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                 QStringLiteral("-keyout"), Folder.filePath(QStringLiteral("key.pem")),
                 QStringLiteral("-out"), CertificateFile()});
  // Counts as a failure if openssl takes more than 30 s, crashes or exits nonzero. The message
  // joins openssl's error output with QProcess's own error text.
  if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
      openssl.exitCode() != 0) {
    *error = QStringLiteral("openssl could not make a certificate: ") +
             QString::fromUtf8(openssl.readAllStandardError()) + openssl.errorString();
    return false;
  }
  return true;
}

bool TSmtpPeer::Start(TMode mode, const QStringList& accounts, QString* error) {
  if (!Folder.isValid()) {
    *error = QStringLiteral("no temporary folder");
    return false;
  }
  QStringList arguments{QStringLiteral("--out"), Folder.filePath(QStringLiteral("messages.jsonl"))};
  for (const QString& account : accounts) arguments << QStringLiteral("--account") << account;
  if (mode == TMode::StartTls) {
    // The certificate must exist before the server starts. On failure `error` is already filled by
    // MakeCertificate.
    if (!MakeCertificate(error)) return false;
    arguments << QStringLiteral("--mode") << QStringLiteral("starttls") << QStringLiteral("--cert")
              << CertificateFile() << QStringLiteral("--key")
              << Folder.filePath(QStringLiteral("key.pem"));
  }
  return Process.StartPythonPeer(QStringLiteral("smtp_server.py"), arguments, error);
}

QVector<QJsonObject> TSmtpPeer::Messages() const {
  QVector<QJsonObject> messages;
  QFile file(Folder.filePath(QStringLiteral("messages.jsonl")));
  // A missing file (no message accepted yet) gives an empty list, not an error.
  if (!file.open(QIODevice::ReadOnly)) return messages;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    // Blank lines are skipped. A line that does not parse as a JSON object still adds an empty
    // QJsonObject.
    if (!line.isEmpty()) messages.append(QJsonDocument::fromJson(line).object());
  }
  return messages;
}
