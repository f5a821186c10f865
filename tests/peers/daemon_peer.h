#pragma once

#include <QString>
#include <QStringList>

#include "peer_process.h"

// A server daemon of Debian's (sshd, vsftpd, apache2) or npm's (s3rver) for
// one test fixture, run by daemon_peer.py on a free 127.0.0.1 port: the
// config is written from a template with "{port}" filled in, and the daemon
// and its sessions end with this object.
class TDaemonPeer {
 public:
  // `command`'s arguments may hold "{port}" too. False with the reason.
  // `restartOnDrop`: DropSessions restarts the daemon on the same port (one
  // that serves every connection in its one process).
  bool Start(const QString& configTemplate, const QString& configPath, const QStringList& command, QString* error,
             bool restartOnDrop = false);
  int Port() const { return Peer.Port(); }
  // Kills every session of the daemon (the daemon itself goes on), as a
  // dropped connection ends them; returns once they are gone.
  bool DropSessions();
  void Stop() { Peer.Stop(); }

 private:
  TPeerProcess Peer;
};

// Writes `text` to `path`; false when it cannot.
bool WritePeerFile(const QString& path, const QByteArray& text);
// Runs a tool to its end; false (with its output in `error`) unless it exits 0.
bool RunPeerTool(const QString& program, const QStringList& arguments, QString* error, QByteArray* output = nullptr);
