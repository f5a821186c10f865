#include "notify/media_sound_player.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QMetaObject>
#include <QThread>
#include <QUrl>

// The player and its output, on the sound thread. Each play first closes
// what was open before, so a failure of the old file can no longer be
// reported under the new file's name.
class TSoundWorker final : public QObject {
 public:
  std::function<void(const QString&)> Failed;       // called on the sound thread
  std::function<void(const QString&)> PlayedToEnd;  // called on the sound thread

  void Play(const QString& path) {
    if (!Player) CreatePlayer();
    CurrentPath.clear();
    Player->stop();
    Player->setSource(QUrl());
    CurrentPath = path;
    FailureReported = false;
    Player->setSource(QUrl::fromLocalFile(path));
    Player->play();
  }

  ~TSoundWorker() override {
    // The player goes before the output it plays through.
    Player.reset();
    Output.reset();
  }

 private:
  void CreatePlayer() {
    Output = std::make_unique<QAudioOutput>();
    Player = std::make_unique<QMediaPlayer>();
    Player->setAudioOutput(Output.get());
    // Decoding happens after Play has returned; a file the back end cannot
    // handle shows up here, once per play.
    QObject::connect(Player.get(), &QMediaPlayer::errorOccurred, this,
                     [this](QMediaPlayer::Error error, const QString&) {
                       if (error != QMediaPlayer::NoError) ReportFailure();
                     });
    QObject::connect(Player.get(), &QMediaPlayer::mediaStatusChanged, this,
                     [this](QMediaPlayer::MediaStatus status) {
                       if (status == QMediaPlayer::InvalidMedia) ReportFailure();
                       if (status == QMediaPlayer::EndOfMedia && !CurrentPath.isEmpty() &&
                           !FailureReported && PlayedToEnd)
                         PlayedToEnd(CurrentPath);
                     });
  }

  void ReportFailure() {
    if (FailureReported || CurrentPath.isEmpty()) return;
    FailureReported = true;
    if (Failed) Failed(CurrentPath);
  }

  std::unique_ptr<QAudioOutput> Output;
  std::unique_ptr<QMediaPlayer> Player;
  QString CurrentPath;
  bool FailureReported = false;
};

TMediaSoundPlayer::TMediaSoundPlayer() : Reports(std::make_unique<QObject>()) {}

TMediaSoundPlayer::~TMediaSoundPlayer() {
  if (!Thread) return;
  // The worker is deleted on its own thread once its event loop has ended.
  Thread->quit();
  Thread->wait();
}

void TMediaSoundPlayer::StartThread() {
  Thread = std::make_unique<QThread>();
  Thread->setObjectName(QStringLiteral("sound"));
  Worker = new TSoundWorker;
  Worker->moveToThread(Thread.get());
  QObject::connect(Thread.get(), &QThread::finished, Worker, &QObject::deleteLater);
  QObject* reports = Reports.get();
  Worker->Failed = [this, reports](const QString& path) {
    QMetaObject::invokeMethod(
        reports, [this, path] { if (OnFailure) OnFailure(path); }, Qt::QueuedConnection);
  };
  Worker->PlayedToEnd = [this, reports](const QString& path) {
    QMetaObject::invokeMethod(
        reports, [this, path] { if (OnPlayedToEnd) OnPlayedToEnd(path); }, Qt::QueuedConnection);
  };
  Thread->start();
}

bool TMediaSoundPlayer::Play(const QString& path) {
  const QFileInfo file(path);
  if (!file.isFile() || !file.isReadable()) return false;
  if (!Thread) StartThread();
  QMetaObject::invokeMethod(
      Worker, [worker = Worker, path = file.absoluteFilePath()] { worker->Play(path); },
      Qt::QueuedConnection);
  return true;
}
