#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// One plain-text mail.
struct TMailMessage {
  QString SenderName;
  QString SenderAddress;
  QString Subject;
  QStringList Recipients;  // bare addresses
  QStringList BodyLines;
  QDateTime Date;
};

// The sender address of the notice: the user name at the part of the server
// name after its first full stop (the whole server name when it has none). A
// user name that already is an address is used as it stands.
QString NoticeSenderAddress(const QString& user, const QString& smtpHost);

// The addresses of a comma-separated list, trimmed, empty items dropped; of an
// item written "Name <address>" only the address is kept.
QStringList ParseAddressList(const QString& text);
