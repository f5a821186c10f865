#include "ui/balloons.h"

#include <QDBusConnection>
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

// A service that has not answered by then is taken as absent, and the tray
// shows the notice instead. Starting a service on demand takes a moment.
constexpr int ServiceAnswerMs = 3000;

}  // namespace

TBalloons::TBalloons(QSystemTrayIcon* tray, QObject* parent) : QObject(parent), Tray(tray) {}

void TBalloons::Show(const QString& title, const QString& text, int timeoutSeconds) {
  const QString shortTitle = title.left(TitleLimit);
  const QString shortText = text.left(TextLimit);

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    ShowInTray(shortTitle, shortText, timeoutSeconds);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(NoticeService, NoticePath, NoticeInterface,
                                                     QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("arkwell"));
  call << QStringLiteral("Arkwell") << LastNoticeId << QStringLiteral("dialog-information")
       << shortTitle << shortText << QStringList() << hints << qint32(timeoutSeconds * 1000);
  // Whether the service is there is learnt from its answer, never by asking
  // the bus first: that question would be a call the window waits for. The
  // bus starts a service that is installed but not running.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, ServiceAnswerMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, shortTitle, shortText, timeoutSeconds](QDBusPendingCallWatcher* finished) {
            const QDBusPendingReply<quint32> reply(*finished);
            if (reply.isValid()) {
              LastNoticeId = reply.value();
            } else {
              LastNoticeId = 0;
              ShowInTray(shortTitle, shortText, timeoutSeconds);
            }
            finished->deleteLater();
          });
}

void TBalloons::ShowInTray(const QString& title, const QString& text, int timeoutSeconds) {
  if (Tray == nullptr || !Tray->isVisible()) return;
  Tray->showMessage(title, text, QSystemTrayIcon::Information, timeoutSeconds * 1000);
}
