#include "ui/balloons.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace {

const QString NoticeService = QStringLiteral("org.freedesktop.Notifications");
const QString NoticePath = QStringLiteral("/org/freedesktop/Notifications");
const QString NoticeInterface = QStringLiteral("org.freedesktop.Notifications");

// The limits of the tray balloon, kept for every way a notice is shown.
constexpr int TitleLimit = 63;
constexpr int TextLimit = 255;

}  // namespace

TBalloons::TBalloons(QSystemTrayIcon* tray, QObject* parent) : QObject(parent), Tray(tray) {}

bool TBalloons::NotificationServiceRunning() const {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  QDBusConnectionInterface* daemon = bus.interface();
  // Many desktops start their notification service on the first notice.
  return daemon->isServiceRegistered(NoticeService).value() ||
         daemon->activatableServiceNames().value().contains(NoticeService);
}

void TBalloons::Show(const QString& title, const QString& text, int timeoutSeconds) {
  const QString shortTitle = title.left(TitleLimit);
  const QString shortText = text.left(TextLimit);
  Hide();

  if (NotificationServiceRunning()) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(NoticeService, NoticePath, NoticeInterface,
                                       QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("arkwell"));
    call << QStringLiteral("Arkwell") << quint32(0) << QStringLiteral("dialog-information")
         << shortTitle << shortText << QStringList() << hints << qint32(timeoutSeconds * 1000);
    // Asynchronous: a busy or stuck service never holds the window up.
    PendingNotice = QDBusConnection::sessionBus().asyncCall(call);
    return;
  }
  if (Tray != nullptr && Tray->isVisible()) {
    Tray->showMessage(shortTitle, shortText, QSystemTrayIcon::Information, timeoutSeconds * 1000);
    TrayBalloonShown = true;
  }
}

void TBalloons::Hide() {
  if (PendingNotice) {
    // The notice is closed by the id the service answers with; the answer is
    // awaited on the event loop, never by blocking the window.
    auto* watcher = new QDBusPendingCallWatcher(*PendingNotice, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
              const QDBusPendingReply<quint32> reply(*finished);
              if (reply.isValid()) CloseNotice(reply.value());
              finished->deleteLater();
            });
    PendingNotice.reset();
  }
  if (TrayBalloonShown && Tray != nullptr) {
    // The tray's own balloon closes when it is asked to show nothing.
    Tray->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
    TrayBalloonShown = false;
  }
}

void TBalloons::CloseNotice(quint32 id) {
  QDBusMessage call = QDBusMessage::createMethodCall(NoticeService, NoticePath, NoticeInterface,
                                                     QStringLiteral("CloseNotification"));
  call << id;
  QDBusConnection::sessionBus().asyncCall(call);
}
