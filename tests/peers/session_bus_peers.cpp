/*
 * Provides two fixtures. TPrivateSessionBus writes a bus configuration into its temporary folder,
 * runs dbus-daemon in the foreground, and takes the first non-empty line of its output as the bus
 * address. TNotificationPeer runs the notification peer program, which joins the session bus named
 * by the environment it inherits. It waits for the READY line, then parses NOTICE lines into
 * Received each time Notices is called. The bus address has to be in the environment before the
 * peer starts, or the peer reaches some other bus.
 */
#include "session_bus_peers.h"

#include <QElapsedTimer>
#include <QFile>

#ifndef ARKWELL_NOTIFICATION_PEER
#error "ARKWELL_NOTIFICATION_PEER must name the notification peer program"
#endif

namespace {

void StopProcess(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  // Closing stdin first lets the notification peer end by itself on end of input before the
  // signals are sent.
  process.closeWriteChannel();
  process.terminate();
  if (!process.waitForFinished(3000)) {
    process.kill();
    process.waitForFinished(3000);
  }
}

// A session bus that lets every client own and call every name, and knows of
// no service it could start itself.
QByteArray BusConfiguration(const QString& folder) {
  // The listen line puts the socket in the given folder, and EXTERNAL authenticates clients by
  // their user id. The policy lets any client own any name, and the configuration names no service
  // folders.
  return QStringLiteral(
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig>\n"
             "  <type>session</type>\n"
             "  <listen>unix:dir=%1</listen>\n"
             "  <auth>EXTERNAL</auth>\n"
             "  <policy context=\"default\">\n"
             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
             "    <allow eavesdrop=\"true\"/>\n"
             "    <allow own=\"*\"/>\n"
             "  </policy>\n"
             "</busconfig>\n")
      .arg(folder)
      .toUtf8();
}

}  // namespace

TPrivateSessionBus::~TPrivateSessionBus() { StopProcess(Daemon); }

bool TPrivateSessionBus::Start(QString* error) {
  const auto fail = [&](const QString& why) {
    // Stderr is read before StopProcess so the reason keeps what the daemon wrote.
    if (error != nullptr) *error = why + QLatin1Char('\n') + QString::fromUtf8(Daemon.readAllStandardError());
    StopProcess(Daemon);
    return false;
  };
  if (!Folder.isValid()) return fail(QStringLiteral("no temporary folder"));
  const QString config = Folder.filePath(QStringLiteral("bus.conf"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly) || file.write(BusConfiguration(Folder.path())) < 0)
    return fail(QStringLiteral("cannot write ") + config);
  // Closed before the daemon starts so the configuration is on disk when dbus-daemon reads it.
  file.close();

  Daemon.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
  if (!Daemon.waitForStarted(10000)) return fail(QStringLiteral("cannot start dbus-daemon: ") + Daemon.errorString());
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 10000) {
    if (Daemon.canReadLine()) {
      BusAddress = QString::fromUtf8(Daemon.readLine()).trimmed();
      // An empty line keeps the loop waiting for the address.
      if (!BusAddress.isEmpty()) return true;
    }
    if (Daemon.state() == QProcess::NotRunning) return fail(QStringLiteral("dbus-daemon ended"));
    Daemon.waitForReadyRead(100);
  }
  return fail(QStringLiteral("dbus-daemon did not print its address"));
}

TNotificationPeer::~TNotificationPeer() { Stop(); }

bool TNotificationPeer::Start(QString* error, std::chrono::milliseconds timeout) {
  const auto fail = [&](const QString& why) {
    if (error != nullptr) *error = why + QLatin1Char('\n') + QString::fromUtf8(Process.readAllStandardError());
    Stop();
    return false;
  };
  // Cleared so notices from an earlier run of the peer do not carry over.
  Received.clear();
  Process.start(QStringLiteral(ARKWELL_NOTIFICATION_PEER), QStringList());
  if (!Process.waitForStarted(static_cast<int>(timeout.count())))
    return fail(QStringLiteral("cannot start the notification peer: ") + Process.errorString());
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeout.count()) {
    while (Process.canReadLine()) {
      // Any line before READY is dropped.
      if (Process.readLine().trimmed() == "READY") return true;
    }
    if (Process.state() == QProcess::NotRunning) return fail(QStringLiteral("the notification peer ended"));
    Process.waitForReadyRead(100);
  }
  return fail(QStringLiteral("the notification peer did not own its name in time"));
}

void TNotificationPeer::Stop() { StopProcess(Process); }

// Does not wait: it returns what was parsed before plus the complete lines already buffered.
const QVector<TReceivedNotice>& TNotificationPeer::Notices() {
  ReadLines();
  return Received;
}

void TNotificationPeer::ReadLines() {
  while (Process.canReadLine()) {
    // Each line is complete because canReadLine was true, so chopped(1) only removes the newline.
    // CLOSE lines and any line without six fields are skipped. Example:
    // "NOTICE\tapp\t0\tDone\tSaved\t5000" becomes {app, 0, Done, Saved, 5000}.
    const QStringList fields = QString::fromUtf8(Process.readLine()).chopped(1).split(QLatin1Char('\t'));
    if (fields.size() != 6 || fields[0] != QStringLiteral("NOTICE")) continue;
    Received.append(TReceivedNotice{fields[1], fields[2].toUInt(), fields[3], fields[4], fields[5].toInt()});
  }
}
