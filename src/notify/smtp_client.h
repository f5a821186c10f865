#pragma once

#include <QString>

#include "notify/mail_message.h"

// Sends one mail per call over SMTP: connect, EHLO, AUTH LOGIN, the message,
// QUIT. Port 465 speaks TLS from the first byte; on any other port the
// connection is switched to TLS with STARTTLS whenever the server offers it,
// so the password crosses the network in the clear only where a server leaves
// no other way.
class TSmtpClient {
 public:
  static constexpr int ImplicitTlsPort = 465;
  static constexpr int DefaultConnectTimeoutMs = 1500;
  // A server that accepts the connection and then stops answering would hold
  // the window forever; each answer is waited for this long at most.
  static constexpr int ResponseTimeoutSeconds = 30;

  void SetHost(const QString& host) { Host = host; }
  void SetPort(int port) { Port = port; }
  void SetUserName(const QString& user) { User = user; }
  void SetPassword(const QString& password) { Password = password; }
  void SetConnectTimeoutMs(int ms) { ConnectTimeoutMs = ms; }
  // Certificate authorities to trust instead of the system's (a private
  // server's own certificate).
  void SetCaFile(const QString& path) { CaFile = path; }

  // Sends `message`; the connection is closed again in every case. Returns
  // false with the reason in `error`, which never holds the password.
  bool Send(const TMailMessage& message, QString* error) const;

 private:
  QString HidePassword(QString text) const;

  QString Host;
  int Port = 25;
  QString User;
  QString Password;
  int ConnectTimeoutMs = DefaultConnectTimeoutMs;
  QString CaFile;
};
