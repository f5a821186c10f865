/*
 * Builds and runs an sshd fixture in `folder`. The constructor makes three ed25519 keys with
 * ssh-keygen and authorizes the user key by copying its public half. It writes a config template
 * that leaves "{port}" for the daemon wrapper, then starts sshd through TDaemonPeer. Any failing
 * step leaves its reason in Error and returns early, so Port stays 0. KnownHostsLine and
 * HostFingerprint read the host public key the constructor made.
 */
#include "sshd_peer.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

TSshdPeer::TSshdPeer(QString folder) : Folder(std::move(folder)) {
  QDir().mkpath(Folder);
  // ssh-keygen writes each private key at the path and its public half beside it as ".pub". "-N"
  // with an empty string gives keys without a passphrase. The stranger key is never authorized,
  // which gives the tests a key sshd rejects.
  for (const char* key : {"host_key", "user_key", "stranger_key"}) {
    if (!RunPeerTool(QStringLiteral("ssh-keygen"),
                     {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
                      QStringLiteral("-f"), Folder + QLatin1Char('/') + QLatin1String(key)},
                     &Error))
      return;
  }
  // Only the user key's public half goes into authorized_keys.
  QFile::copy(UserKey() + QStringLiteral(".pub"), Folder + QStringLiteral("/authorized_keys"));
  // sshd wants its privilege separation folder when it runs as root.
  if (::geteuid() == 0) QDir().mkpath(QStringLiteral("/run/sshd"));
  // %1 becomes the folder while "{port}" stays literal for the wrapper. StrictModes no keeps sshd
  // from rejecting the temporary folder's files over their ownership or modes. UsePAM no leaves
  // authentication to the key files alone.
  const QByteArray config = QStringLiteral(
                                "Port {port}\n"
                                "ListenAddress 127.0.0.1\n"
                                "HostKey %1/host_key\n"
                                "PidFile %1/sshd.pid\n"
                                "AuthorizedKeysFile %1/authorized_keys\n"
                                "PubkeyAuthentication yes\n"
                                "PasswordAuthentication no\n"
                                "KbdInteractiveAuthentication no\n"
                                "PermitRootLogin prohibit-password\n"
                                "StrictModes no\n"
                                "UsePAM no\n"
                                "Subsystem sftp internal-sftp\n"
                                "LogLevel ERROR\n")
                                .arg(Folder)
                                .toUtf8();
  const QString templatePath = Folder + QStringLiteral("/sshd_config.in");
  if (!WritePeerFile(templatePath, config)) {
    Error = QStringLiteral("cannot write the sshd config");
    return;
  }
  const QString configPath = Folder + QStringLiteral("/sshd_config");
  // -D keeps sshd in the foreground under the wrapper, -e sends its log to stderr, and -f names
  // the config the wrapper writes from the template.
  Daemon.Start(templatePath, configPath,
               {QStringLiteral("/usr/sbin/sshd"), QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), configPath},
               &Error);
}

QString TSshdPeer::KnownHostsLine() const {
  QFile key(HostPublicKey());
  if (!key.open(QIODevice::ReadOnly)) return {};
  const QStringList parts = QString::fromUtf8(key.readAll()).split(QLatin1Char(' '));
  return QStringLiteral("[127.0.0.1]:%1 %2 %3").arg(Port()).arg(parts.value(0), parts.value(1).trimmed());
}

QString TSshdPeer::HostFingerprint() const {
  QByteArray output;
  if (!RunPeerTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"), HostPublicKey()}, nullptr,
                   &output))
    return {};
  // "256 SHA256:xxxx comment (ED25519)"
  return QString::fromUtf8(output).split(QLatin1Char(' ')).value(1);
}

QString TSshdPeer::UserName() {
  const passwd* entry = ::getpwuid(::geteuid());
  // The name of the effective user, the one sshd authorizes the user key for; empty when there is
  // no passwd entry.
  return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString();
}
