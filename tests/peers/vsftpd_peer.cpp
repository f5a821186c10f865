/*
 * Sets up and runs vsftpd as root for one virtual user whose logins and data must use TLS. The
 * constructor checks for root, makes the root folder passable and owned by "ftp", and makes a
 * certificate along with its public-key fingerprint. It then makes a Berkeley DB user file and a
 * PAM service file, writes a config template, and starts vsftpd through TDaemonPeer. Each failure
 * stops the constructor with the reason in Error. The destructor stops the daemon, then removes
 * the PAM file, which exists only when PamService is set.
 */
#include "vsftpd_peer.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// vsftpd's sessions drop root: every folder above `path` must be passable
// for them. Only the folders others may not pass yet are opened (the test's
// temporary folders); a shared /tmp is left as it is.
void OpenUp(const QString& path) {
  // Walks up through the parents to "/": for "/tmp/a/b" that is /tmp/a/b, /tmp/a, /tmp.
  for (QString folder = path; folder != QStringLiteral("/"); folder = QFileInfo(folder).path()) {
    struct stat info {};
    // A folder that cannot be stat'ed ends the walk.
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return;
    // A folder others can already search is left alone. Otherwise read and search rights are added
    // for group and others, keeping its other mode bits.
    if ((info.st_mode & S_IXOTH) != 0) continue;
    ::chmod(QFile::encodeName(folder).constData(), (info.st_mode & 07777) | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
  }
}

}  // namespace

TVsftpdPeer::TVsftpdPeer(QString folder) : Folder(std::move(folder)) {
  // Changing the owner of the root folder and writing into /etc/pam.d both need root.
  if (::geteuid() != 0) {
    Error = QStringLiteral("vsftpd runs only as root");
    return;
  }
  QDir().mkpath(Files());
  OpenUp(Files());
  const passwd* ftp = ::getpwnam("ftp");
  // Fails both when there is no "ftp" user and when chown fails.
  if (ftp == nullptr || ::chown(QFile::encodeName(Files()).constData(), ftp->pw_uid, ftp->pw_gid) != 0) {
    Error = QStringLiteral("no user \"ftp\" to own the server's folder");
    return;
  }
  // The folder named as secure_chroot_dir must exist.
  QDir().mkpath(QStringLiteral("/var/run/vsftpd/empty"));
  // MakeUsers runs only after the certificate exists, and it sets PamService, which the config
  // below needs.
  if (!MakeCertificate() || !MakeUsers()) return;
  // Virtual users write as "ftp" into the root; no chroot, so the folder
  // needs no special ownership.
  const QString config = QStringLiteral(
      "listen=YES\nlisten_address=127.0.0.1\nlisten_port={port}\nbackground=NO\n"
      "anonymous_enable=NO\nlocal_enable=YES\nguest_enable=YES\nguest_username=ftp\nvirtual_use_local_privs=YES\n"
      "write_enable=YES\nlocal_umask=022\nlocal_root=%1/root\npam_service_name=%2\n"
      "ssl_enable=YES\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\nrequire_ssl_reuse=NO\n"
      "rsa_cert_file=%1/cert.pem\nrsa_private_key_file=%1/key.pem\n"
      "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nsyslog_enable=NO\nxferlog_enable=NO\n"
      "pasv_enable=YES\nsecure_chroot_dir=/var/run/vsftpd/empty\nhide_ids=YES\n")
                             .arg(Folder, PamService);
  // The template keeps "{port}" for the wrapper, with %1 the folder and %2 the PAM service.
  // background=NO keeps vsftpd in the foreground under the wrapper. The force_local settings
  // require TLS for logins and data. require_ssl_reuse=NO lets data connections skip TLS session
  // reuse.
  const QString templatePath = Folder + QStringLiteral("/vsftpd.conf.in");
  const QString configPath = Folder + QStringLiteral("/vsftpd.conf");
  if (!WritePeerFile(templatePath, config.toUtf8())) {
    Error = QStringLiteral("cannot write the vsftpd config");
    return;
  }
  // vsftpd takes the config file as its only argument.
  Daemon.Start(templatePath, configPath, {QStringLiteral("/usr/sbin/vsftpd"), configPath}, &Error);
}

TVsftpdPeer::~TVsftpdPeer() {
  Daemon.Stop();
  // Empty when MakeUsers never wrote a file, so nothing outside this fixture is removed.
  if (!PamService.isEmpty()) QFile::remove(QStringLiteral("/etc/pam.d/") + PamService);
}

bool TVsftpdPeer::MakeCertificate() {
  const QString cert = Folder + QStringLiteral("/cert.pem");
  // Same self-signed certificate as the SMTP peer's, without an IP subjectAltName.
  if (!RunPeerTool(QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), Folder + QStringLiteral("/key.pem"),
                    QStringLiteral("-out"), cert},
                   &Error))
    return false;
  QByteArray publicKey;
  const QString pem = Folder + QStringLiteral("/public.pem");
  const QString der = Folder + QStringLiteral("/public.der");
  // Three steps: print the certificate's public key as PEM, save it, then convert it to DER. Any
  // step's failure leaves the tool's output in Error.
  if (!RunPeerTool(QStringLiteral("openssl"),
                   {QStringLiteral("x509"), QStringLiteral("-in"), cert, QStringLiteral("-noout"), QStringLiteral("-pubkey")},
                   &Error, &publicKey) ||
      !WritePeerFile(pem, publicKey) ||
      !RunPeerTool(QStringLiteral("openssl"),
                   {QStringLiteral("pkey"), QStringLiteral("-pubin"), QStringLiteral("-in"), pem, QStringLiteral("-outform"),
                    QStringLiteral("der"), QStringLiteral("-out"), der},
                   &Error))
    return false;
  QFile key(der);
  if (!key.open(QIODevice::ReadOnly)) {
    Error = QStringLiteral("cannot read the certificate's key");
    return false;
  }
  // The fingerprint is "sha256//" followed by the base64 SHA-256 of the DER public key.
  KeyFingerprint = QStringLiteral("sha256//") +
                   QString::fromLatin1(QCryptographicHash::hash(key.readAll(), QCryptographicHash::Sha256).toBase64());
  return true;
}

// The virtual user is checked by PAM's user database module against a
// Berkeley DB file that db_load makes from "user\npassword\n".
bool TVsftpdPeer::MakeUsers() {
  const QString users = Folder + QStringLiteral("/users");
  // db_load -T reads the text as alternating key and value lines, here the user and the password,
  // into a hash database named users.db. pam_userdb is given the path without ".db", which it adds
  // itself.
  if (!WritePeerFile(users + QStringLiteral(".txt"), (User() + QLatin1Char('\n') + Password() + QLatin1Char('\n')).toUtf8()) ||
      !RunPeerTool(QStringLiteral("db_load"),
                   {QStringLiteral("-T"), QStringLiteral("-t"), QStringLiteral("hash"), QStringLiteral("-f"),
                    users + QStringLiteral(".txt"), users + QStringLiteral(".db")},
                   &Error))
    return false;
  // The process id plus the first 8 hex digits of the folder path's MD5 keep fixtures in parallel
  // processes, or in one process with different folders, from sharing a PAM file.
  PamService = QStringLiteral("arkwell-test-vsftpd-%1-%2")
                   .arg(::getpid())
                   .arg(QString::fromLatin1(QCryptographicHash::hash(Folder.toUtf8(), QCryptographicHash::Md5).toHex().left(8)));
  if (!WritePeerFile(QStringLiteral("/etc/pam.d/") + PamService,
                     QStringLiteral("auth required pam_userdb.so db=%1\naccount required pam_userdb.so db=%1\n")
                         .arg(users)
                         .toUtf8())) {
    Error = QStringLiteral("cannot write the PAM service file");
    // Cleared so the destructor does not remove a file this object never wrote.
    PamService.clear();
    return false;
  }
  return true;
}
