#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>

// A private D-Bus session bus: dbus-daemon with a configuration of its own
// (no services started on demand, so no real notification service of this
// machine can answer), listening in a temporary folder. Stopped with this
// object. A test process points DBUS_SESSION_BUS_ADDRESS at it before Qt
// first reaches the session bus.
class TPrivateSessionBus {
 public:
  TPrivateSessionBus() = default;
  ~TPrivateSessionBus();
  TPrivateSessionBus(const TPrivateSessionBus&) = delete;
  TPrivateSessionBus& operator=(const TPrivateSessionBus&) = delete;

  bool Start(QString* error);
  const QString& Address() const { return BusAddress; }

 private:
  QTemporaryDir Folder;
  QProcess Daemon;
  QString BusAddress;
};

// One notice as the notification service received it.
struct TReceivedNotice {
  QString App;
  quint32 ReplacesId = 0;
  QString Summary;
  QString Body;
  int ExpireMs = 0;
};

// The notification service peer (notification_peer) on the session bus of
// the environment; stopped with this object.
class TNotificationPeer {
 public:
  TNotificationPeer() = default;
  ~TNotificationPeer();
  TNotificationPeer(const TNotificationPeer&) = delete;
  TNotificationPeer& operator=(const TNotificationPeer&) = delete;

  // Starts the peer and waits until it owns the service's name.
  bool Start(QString* error, std::chrono::milliseconds timeout = std::chrono::seconds(15));
  void Stop();
  // The notices received so far (reads what the peer has printed since).
  const QVector<TReceivedNotice>& Notices();

 private:
  void ReadLines();

  QProcess Process;
  QVector<TReceivedNotice> Received;
};
