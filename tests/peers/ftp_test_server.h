#pragma once

#include <QString>
#include <QStringList>

#include "peer_process.h"

// The loopback FTP server of ftp_server.py, for one fixture: a user with full
// rights in `Root`, on a free 127.0.0.1 port, passive and active alike.
class TFtpTestServer {
 public:
  struct TOptions {
    QString Root;  // the user's home folder; must exist
    QString User = QStringLiteral("user");
    QString Password = QStringLiteral("secret");
    qint64 DropAfter = 0;  // > 0: cut every upload's data connection after that many bytes
    QString CommandLog;    // file that receives every command the server gets
    int DropUploads = 0;   // > 0: cut only the first that many uploads
    qint64 SendLimit = 0;  // > 0: downloads go at most that many bytes a second
  };

  explicit TFtpTestServer(TOptions options);

  // 0 when the server did not start (StartError() says why).
  int Port() const { return Peer.Port(); }
  const QString& StartError() const { return Error; }
  const TOptions& Options() const { return Opts; }
  // The commands received so far (needs TOptions::CommandLog).
  QStringList Commands() const;

 private:
  TOptions Opts;
  TPeerProcess Peer;
  QString Error;
};
