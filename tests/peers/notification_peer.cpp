// A desktop notification service for the tests: owns
// org.freedesktop.Notifications on the session bus the environment names,
// prints "READY" once it does, then one line per notice it is sent:
//   NOTICE<TAB>app<TAB>replaces id<TAB>summary<TAB>body<TAB>expire ms
// and ends when its standard input closes (so a crashed test leaves nothing).

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>
#include <unistd.h>

// Exported with ExportAllSlots, so each public slot becomes a D-Bus method of the interface named
// in Q_CLASSINFO. Every slot that reports flushes stdout at once, because stdout to a pipe is
// buffered and the test reads lines as they arrive.
class TNotificationService final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  using QObject::QObject;

 public slots:
  uint Notify(const QString& app, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int expireMs) {
    (void)icon;
    (void)actions;
    (void)hints;
    // arg(summary, body) fills %3 and %4 in one pass, so a "%" sign inside the summary is not
    // taken for the body's placeholder.
    const QString line = QStringLiteral("NOTICE\t%1\t%2\t%3\t%4\t%5\n")
                             .arg(app)
                             .arg(replacesId)
                             .arg(summary, body)
                             .arg(expireMs);
    std::fputs(line.toUtf8().constData(), stdout);
    std::fflush(stdout);
    // A replacing notice keeps the id it replaces. New notices get ids counting from 1 within this
    // process: the first gets 1, the next 2.
    return replacesId != 0 ? replacesId : ++LastId;
  }
  void CloseNotification(uint id) {
    // The CLOSE line is printed for the test's benefit; TNotificationPeer::ReadLines skips every
    // line that is not a NOTICE.
    std::printf("CLOSE\t%u\n", id);
    std::fflush(stdout);
  }
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }
  // QtDBus turns the non-const reference parameters into extra out arguments that follow the
  // returned name in the reply.
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("arkwell-tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notification-peer");
  }

 private:
  uint LastId = 0;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "no session bus: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  TNotificationService service;
  // The object is registered before the name is owned, so a call that arrives as soon as the name
  // is taken finds it.
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                          QDBusConnection::ExportAllSlots)) {
    std::fprintf(stderr, "cannot register the object\n");
    return 1;
  }
  if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "cannot own the name: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  // read returns 0 at end of file once the parent closes its write end or dies, and the service
  // then quits. Any other input is read and thrown away.
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[256];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
  });
  // READY comes only after the name is owned, which is what TNotificationPeer::Start waits for.
  std::puts("READY");
  std::fflush(stdout);
  return app.exec();
}

#include "notification_peer.moc"
