#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>

// A server process a test talks to on 127.0.0.1. The peer picks a free port
// itself and announces it with a line "PORT <n>" on its standard output; it
// is stopped when this object goes (SIGTERM, then SIGKILL), and ends by
// itself when its standard input closes, so a crashed test leaves nothing
// running.
class TPeerProcess {
 public:
  TPeerProcess() = default;
  ~TPeerProcess();
  TPeerProcess(const TPeerProcess&) = delete;
  TPeerProcess& operator=(const TPeerProcess&) = delete;

  // Starts `program` with `arguments` and waits for its port line. Returns
  // false with the reason (and the peer's error output) in `error`.
  bool Start(const QString& program, const QStringList& arguments, QString* error,
             std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Starts a Python peer of tests/peers with Debian's interpreter.
  bool StartPythonPeer(const QString& scriptName, const QStringList& arguments, QString* error);

  int Port() const { return PeerPort; }
  qint64 ProcessId() const { return Process.processId(); }
  // Waits for a line `line` on the peer's standard output after its port line.
  bool WaitForLine(const QString& line, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool Running() const { return Process.state() != QProcess::NotRunning; }
  void Stop();
  // What the peer wrote to its error output so far.
  QString ErrorOutput();

  static QString Python() { return QStringLiteral("/usr/bin/python3"); }
  static QString PeerScript(const QString& scriptName);

 private:
  QProcess Process;
  int PeerPort = 0;
  QString Errors;
};
