#pragma once

#include <QObject>
#include <QString>

class QSystemTrayIcon;

// The run notices. The desktop's notification service is used when there is
// one, because its notices show even where no tray is available; otherwise
// the tray icon's own balloon; with neither, a notice is skipped (the run
// goes on all the same). Nothing here ever waits: the service is called
// asynchronously, and its answer - or its absence - is handled when it comes.
class TBalloons final : public QObject {
  Q_OBJECT
 public:
  // `tray` may be null; its balloons are used only while it is shown.
  explicit TBalloons(QSystemTrayIcon* tray, QObject* parent = nullptr);

  void Show(const QString& title, const QString& text, int timeoutSeconds);

 private:
  void ShowInTray(const QString& title, const QString& text, int timeoutSeconds);

  QSystemTrayIcon* Tray;
  // The service's id of the last notice: the next one takes its place, so a
  // short run's end does not pile up under its start.
  quint32 LastNoticeId = 0;
};
