#pragma once

#include <QDBusPendingCall>
#include <QObject>
#include <QString>
#include <optional>

class QSystemTrayIcon;

// The run notices of the tray icon. The desktop's notification service is
// used when there is one, because its notices can be closed again and show
// even where no tray is available; otherwise the tray icon's own balloon; with
// neither, a notice is skipped (the run goes on all the same).
class TBalloons final : public QObject {
  Q_OBJECT
 public:
  // `tray` may be null; its balloons are used only while it is shown.
  explicit TBalloons(QSystemTrayIcon* tray, QObject* parent = nullptr);

  void Show(const QString& title, const QString& text, int timeoutSeconds);
  void Hide();

 private:
  bool NotificationServiceRunning() const;
  void CloseNotice(quint32 id);

  QSystemTrayIcon* Tray;
  // The service's reply to the last notice: the id that closes it again.
  std::optional<QDBusPendingCall> PendingNotice;
  bool TrayBalloonShown = false;
};
