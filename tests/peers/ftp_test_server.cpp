/*
 * Starts ftp_server.py for one fixture from its TOptions and reads back the command log. Root,
 * user and password are always passed. Each limit is passed only when above zero, and the log only
 * when named, so zero keeps the script's default. A failed start is not thrown: the reason lands
 * in Error and Port stays 0.
 */
#include "ftp_test_server.h"

#include <QFile>
#include <utility>

TFtpTestServer::TFtpTestServer(TOptions options) : Opts(std::move(options)) {
  QStringList arguments = {QStringLiteral("--root"), Opts.Root, QStringLiteral("--user"), Opts.User,
                           QStringLiteral("--password"), Opts.Password};
  if (Opts.DropAfter > 0) arguments << QStringLiteral("--drop-after") << QString::number(Opts.DropAfter);
  if (Opts.DropUploads > 0) arguments << QStringLiteral("--drop-uploads") << QString::number(Opts.DropUploads);
  if (Opts.SendLimit > 0) arguments << QStringLiteral("--send-limit") << QString::number(Opts.SendLimit);
  if (!Opts.CommandLog.isEmpty()) arguments << QStringLiteral("--command-log") << Opts.CommandLog;
  Peer.StartPythonPeer(QStringLiteral("ftp_server.py"), arguments, &Error);
}

QStringList TFtpTestServer::Commands() const {
  QFile log(Opts.CommandLog);
  if (!log.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
  // Splitting after the final newline leaves an empty last item; removeAll drops it along with any
  // blank lines.
  lines.removeAll(QString());
  return lines;
}
