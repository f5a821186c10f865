#include "platform/instance_activation.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

namespace {

const QByteArray ActivateRequest = QByteArrayLiteral("activate\n");
const QByteArray ActivatedAnswer = QByteArrayLiteral("shown\n");

// A client that says nothing useful is dropped after this long.
constexpr int ClientPatienceMs = 5000;
// Between attempts while the running instance is not listening yet.
constexpr int RetryPauseMs = 50;

}  // namespace

QString ActivationSocketPath(const QString& dataFolder) {
  return dataFolder + QStringLiteral(".arkwell.socket");
}

TActivationServer::TActivationServer(QObject* parent)
    : QObject(parent), Server(new QLocalServer(this)) {
  // Owner only, beside the folder's own protection.
  Server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(Server, &QLocalServer::newConnection, this, &TActivationServer::Accept);
}

TActivationServer::~TActivationServer() = default;

bool TActivationServer::Listen(const QString& socketPath, QString* error) {
  QLocalServer::removeServer(socketPath);
  if (Server->listen(socketPath)) return true;
  if (error != nullptr) *error = Server->errorString();
  return false;
}

void TActivationServer::Accept() {
  while (QLocalSocket* client = Server->nextPendingConnection()) {
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    QTimer::singleShot(ClientPatienceMs, client, [client] { client->abort(); });
    connect(client, &QLocalSocket::readyRead, this, [this, client] {
      if (!client->canReadLine()) {
        // A line longer than any request is not one.
        if (client->bytesAvailable() > ActivateRequest.size()) client->abort();
        return;
      }
      if (client->readLine(ActivateRequest.size() + 1) != ActivateRequest) {
        client->abort();
        return;
      }
      if (OnActivate) OnActivate();
      client->write(ActivatedAnswer);
      client->disconnectFromServer();
    });
  }
}

bool AskRunningInstanceToActivate(const QString& socketPath, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
      // The running instance takes its lock before it listens: it may still
      // be starting.
      QThread::msleep(RetryPauseMs);
      continue;
    }
    socket.write(ActivateRequest);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
      answer += socket.readAll();
    return answer == ActivatedAnswer;
  }
  return false;
}
