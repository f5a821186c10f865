/*
 * Runs a peer program under QProcess and learns its port from its standard output. Start stops any
 * earlier run, launches the program and reads lines until one matches "PORT <n>", the process
 * ends, or the timeout passes. Every failure path stops the process and reports the collected
 * error output. WaitForLine keeps reading the same stream afterwards, so lines Start consumed are
 * not seen again. Stop and ErrorOutput both append pending stderr to Errors, so the text outlives
 * the process.
 */
#include "peer_process.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#ifndef ARKWELL_TEST_PEERS_DIR
#error "ARKWELL_TEST_PEERS_DIR must name the folder of the peer scripts"
#endif

TPeerProcess::~TPeerProcess() { Stop(); }

QString TPeerProcess::PeerScript(const QString& scriptName) {
  return QStringLiteral(ARKWELL_TEST_PEERS_DIR "/") + scriptName;
}

bool TPeerProcess::StartPythonPeer(const QString& scriptName, const QStringList& arguments,
                                   QString* error) {
  return Start(Python(), QStringList{PeerScript(scriptName)} + arguments, error);
}

bool TPeerProcess::Start(const QString& program, const QStringList& arguments, QString* error,
                         std::chrono::milliseconds timeout) {
  // Calls ErrorOutput before Stop so the reason carries what the peer wrote so far. Stop then
  // appends whatever arrives while it ends.
  auto fail = [&](const QString& why) {
    if (error != nullptr) *error = why + QStringLiteral("\n") + ErrorOutput();
    Stop();
    return false;
  };
  // Reusing the object stops the earlier peer and clears its port and errors, so a failed restart
  // reports port 0.
  Stop();
  PeerPort = 0;
  Errors.clear();
  // Separate channels keep stderr out of the lines scanned for the port.
  Process.setProcessChannelMode(QProcess::SeparateChannels);
  Process.start(program, arguments);
  if (!Process.waitForStarted(static_cast<int>(timeout.count()))) {
    return fail(QStringLiteral("cannot start %1: %2").arg(program, Process.errorString()));
  }

  QElapsedTimer clock;
  clock.start();
  // The announcement wait starts only after waitForStarted, which has its own limit. With the
  // default 15 s, a start can take up to about 30 s in all.
  while (clock.elapsed() < timeout.count()) {
    while (Process.canReadLine()) {
      const QString line = QString::fromUtf8(Process.readLine()).trimmed();
      // A daemon that shares the wrapper's output may write its own words
      // onto the same line, before or after the announcement.
      static const QRegularExpression announcement(QStringLiteral("PORT (\\d+)"));
      const QRegularExpressionMatch match = announcement.match(line);
      // Lines without an announcement are dropped.
      if (!match.hasMatch()) continue;
      bool ok = false;
      const int port = match.captured(1).toInt(&ok);
      // A number outside 1..65535, or one too large for toInt, fails at once rather than waiting
      // for another line.
      if (!ok || port <= 0 || port > 65535) return fail(QStringLiteral("bad port line: ") + line);
      PeerPort = port;
      return true;
    }
    if (Process.state() == QProcess::NotRunning)
      return fail(QStringLiteral("peer ended before listening"));
    Process.waitForReadyRead(100);
  }
  return fail(QStringLiteral("peer did not announce its port in time"));
}

bool TPeerProcess::WaitForLine(const QString& wanted, std::chrono::milliseconds timeout) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeout.count()) {
    while (Process.canReadLine())
      if (QString::fromUtf8(Process.readLine()).trimmed() == wanted) return true;
    // Checked after draining, so a line printed just before the peer exits still counts.
    if (Process.state() == QProcess::NotRunning) return false;
    Process.waitForReadyRead(50);
  }
  return false;
}

void TPeerProcess::Stop() {
  if (Process.state() == QProcess::NotRunning) return;
  Process.terminate();
  // SIGTERM first, SIGKILL only if the peer is still running 3 s later.
  if (!Process.waitForFinished(3000)) {
    Process.kill();
    Process.waitForFinished(3000);
  }
  Errors += QString::fromUtf8(Process.readAllStandardError());
}

QString TPeerProcess::ErrorOutput() {
  Errors += QString::fromUtf8(Process.readAllStandardError());
  return Errors;
}
