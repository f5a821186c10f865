#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

// A later start of the program on the same data folder asks the running one
// to bring its window forward, through a local socket beside the lock. The
// socket lies in the data folder, which only its owner may enter, so only
// that user's own starts reach it.

// Where the socket of the instance using `dataFolder` (ends with "/") lies.
QString ActivationSocketPath(const QString& dataFolder);

// The running instance's side.
class TActivationServer final : public QObject {
  Q_OBJECT
 public:
  explicit TActivationServer(QObject* parent = nullptr);
  ~TActivationServer() override;

  // Starts listening. Called while the single-instance lock is held: a
  // socket file found there was left by an instance that was killed, and
  // is replaced. False with the reason when the socket cannot be made.
  bool Listen(const QString& socketPath, QString* error);

  // Called on this object's thread for each later start.
  std::function<void()> OnActivate;

 private:
  void Accept();

  QLocalServer* Server;
};

// The later start's side: asks the instance listening at `socketPath` to
// come forward and waits for its answer, at most `timeoutMs` in all; a
// running instance still starting up is asked again until then. True once
// the running instance has answered.
bool AskRunningInstanceToActivate(const QString& socketPath, int timeoutMs);
