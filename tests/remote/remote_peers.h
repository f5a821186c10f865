#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "remote_peer.h"

// A protocol's server for the tests: its name and how to start one whose
// files live in `folder`.
struct TPeerKind {
  const char* Name;
  std::function<std::unique_ptr<IRemotePeer>(const QString& folder)> Make;
};

// Every protocol's peer: SFTP (sshd), FTPS (vsftpd), WebDAV (apache2), S3 (s3rver).
std::vector<TPeerKind> RemotePeerKinds();

// A peer whose folder is a plain folder on the local disk.
class TFolderPeer : public IRemotePeer {
 public:
  QString StoredPath(const QString& name) const override { return Root + QLatin1Char('/') + name; }
  bool Place(const QString& name, const QByteArray& content, const QDateTime& modified) override;
  QByteArray Stored(const QString& name) const override;
  bool Exists(const QString& name) const override;

 protected:
  QString Root;  // the server folder on the local disk
};
