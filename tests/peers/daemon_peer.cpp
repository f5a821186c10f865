/*
 * Starts server daemons through the daemon_peer.py wrapper and adds file and tool helpers for the
 * peer fixtures. Start turns its options into wrapper flags and puts the daemon command after
 * "--", so the wrapper does not read the command's own flags as its own. DropSessions signals the
 * running wrapper and waits for its confirmation line on the same output that Start read the port
 * from.
 */
#include "daemon_peer.h"

#include <signal.h>

#include <QFile>
#include <QProcess>

bool TDaemonPeer::Start(const QString& configTemplate, const QString& configPath, const QStringList& command,
                        QString* error, bool restartOnDrop) {
  QStringList arguments;
  if (restartOnDrop) arguments << QStringLiteral("--restart-on-drop");
  if (!configTemplate.isEmpty()) arguments << QStringLiteral("--template") << configTemplate << QStringLiteral("--config") << configPath;
  arguments << QStringLiteral("--") << command;
  return Peer.StartPythonPeer(QStringLiteral("daemon_peer.py"), arguments, error);
}

bool TDaemonPeer::DropSessions() {
  // SIGUSR1 goes to the wrapper process that TPeerProcess started, not to the daemon directly. The
  // call gives false without waiting if the peer has ended or the signal cannot be sent.
  if (!Peer.Running() || ::kill(static_cast<pid_t>(Peer.ProcessId()), SIGUSR1) != 0) return false;
  // A daemon restarted on a busy machine takes its time.
  return Peer.WaitForLine(QStringLiteral("DROPPED"), std::chrono::seconds(60));
}

bool WritePeerFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  // Truncate keeps a shorter text from leaving a tail of the old contents. A short write counts as
  // a failure.
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

bool RunPeerTool(const QString& program, const QStringList& arguments, QString* error, QByteArray* output) {
  QProcess tool;
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start(program, arguments);
  // Output and error streams are merged, so `output` and `error` both get everything the tool
  // wrote. `output` is filled even when the tool fails.
  const bool ok = tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
  const QByteArray text = tool.readAll();
  if (output != nullptr) *output = text;
  if (!ok && error != nullptr) *error = program + QStringLiteral(": ") + QString::fromUtf8(text);
  return ok;
}
