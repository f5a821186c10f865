/*
 * Derives the notice's sender address from the SMTP user and host, and reduces a recipient field
 * to bare addresses.
 */
#include "notify/mail_message.h"

QString NoticeSenderAddress(const QString& user, const QString& smtpHost) {
  if (user.contains(QLatin1Char('@'))) return user;
  const qsizetype dot = smtpHost.indexOf(QLatin1Char('.'));
  // A host a.b.c gives domain b.c, and a host without a dot is used whole.
  const QString domain = dot < 0 ? smtpHost : smtpHost.mid(dot + 1);
  return user + QLatin1Char('@') + domain;
}

QStringList ParseAddressList(const QString& text) {
  QStringList addresses;
  for (const QString& item : text.split(QLatin1Char(','))) {
    QString address = item.trimmed();
    // The last '<' and '>' are used, so an item without a bracket pair is kept whole after
    // trimming.
    const qsizetype open = address.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = address.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close > open) address = address.mid(open + 1, close - open - 1).trimmed();
    if (!address.isEmpty()) addresses.append(address);
  }
  return addresses;
}
