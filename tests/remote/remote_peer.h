#pragma once

#include <QDateTime>
#include <QString>
#include <memory>
#include <string>

#include "remote/remote_server.h"

// A real server of one protocol, started for a test suite on 127.0.0.1, as
// the protocol-neutral tests of remote_client_test.cpp drive it.
class IRemotePeer {
 public:
  virtual ~IRemotePeer() = default;
  // Empty when the server runs; else why it does not.
  virtual QString StartError() const = 0;
  // The server with the credentials it takes.
  virtual arkwell::remote::TServer Server() const = 0;
  // The same with credentials it refuses.
  virtual arkwell::remote::TServer WrongCredentials() const = 0;
  // The folder setting, and where a file of it lies on the local disk.
  virtual std::string Folder() const = 0;
  virtual QString StoredPath(const QString& name) const = 0;
  // Puts a file into the folder with that modification time, as an earlier
  // upload would have left it.
  virtual bool Place(const QString& name, const QByteArray& content, const QDateTime& modified) = 0;
  // Reads a file of the folder back (empty when there is none).
  virtual QByteArray Stored(const QString& name) const = 0;
  virtual bool Exists(const QString& name) const = 0;
  // Ends the connections the server has now, as a network failure would.
  virtual bool Drop() = 0;
  // A retry goes on where the server's copy ends (not WebDAV).
  virtual bool Resumes() const { return true; }
  // The server checks the password or key (vsftpd's anonymous log-in does not).
  virtual bool ChecksCredentials() const { return true; }
};
