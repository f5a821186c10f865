/*
 * Implements the servers the remote client tests drive, one class per protocol behind IRemotePeer.
 * For SFTP, WebDAV and FTPS the remote folder is a local directory: TFolderPeer reads, writes and
 * times files under Root, and each subclass only prepares its daemon, folder and credentials.
 * TS3Peer reaches objects through s3rver's object path and puts them in with a signed curl
 * request. Each constructor starts its server, and StartError reports a failure when the port
 * stays 0. WrongCredentials copies Server() and changes only the key, password or access key.
 * RemotePeerKinds lists the factories that the client test starts once per name.
 */
#include "remote_peers.h"

#include <pwd.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "remote/tls_trust.h"
#include "s3rver_peer.h"
#include "sshd_peer.h"
#include "vsftpd_peer.h"

using arkwell::remote::TProtocol;
using arkwell::remote::TServer;

// ReadWrite with Truncate creates the file or empties it. The time is set last because writing
// would change it again. The chain stops at the first step that fails and returns false.
bool TFolderPeer::Place(const QString& name, const QByteArray& content, const QDateTime& modified) {
  QFile file(StoredPath(name));
  return file.open(QIODevice::ReadWrite | QIODevice::Truncate) && file.write(content) == content.size() &&
         file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// A missing or unreadable file gives an empty array, the same as an empty file, so tests use
// Exists to tell them apart.
QByteArray TFolderPeer::Stored(const QString& name) const {
  QFile file(StoredPath(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TFolderPeer::Exists(const QString& name) const { return QFile::exists(StoredPath(name)); }

namespace {

// sshd with a key log-in; the folder an absolute path. The server's host
// key is trusted through the program's own known-hosts file.
class TSftpPeer final : public TFolderPeer {
 public:
  // sshd keeps its own state under folder/sshd and serves files from folder/files. The known_hosts
  // file gets the daemon's host line so the client can recognise the server.
  explicit TSftpPeer(const QString& folder) : Sshd(folder + QStringLiteral("/sshd")) {
    Root = folder + QStringLiteral("/files");
    QDir().mkpath(Root);
    KnownHosts = folder + QStringLiteral("/known_hosts");
    QFile file(KnownHosts);
    if (file.open(QIODevice::WriteOnly)) file.write((Sshd.KnownHostsLine() + QLatin1Char('\n')).toUtf8());
  }
  // Empty while the daemon has a port; a port of 0 means it did not start.
  QString StartError() const override { return Sshd.Port() == 0 ? Sshd.StartError() : QString(); }
  TServer Server() const override {
    TServer server;
    server.Protocol = TProtocol::Sftp;
    server.Host = "127.0.0.1";
    server.Port = Sshd.Port();
    server.User = TSshdPeer::UserName().toStdString();
    server.KeyFile = Sshd.UserKey().toStdString();
    // This path does not exist, so the host key can match only the line written to KnownHosts.
    server.UserKnownHosts = "/nonexistent/known_hosts";
    server.OwnKnownHosts = KnownHosts.toStdString();
    return server;
  }
  TServer WrongCredentials() const override {
    TServer server = Server();
    // Same user and host, but a key file the server is not given for this user.
    server.KeyFile = Sshd.StrangerKey().toStdString();
    return server;
  }
  std::string Folder() const override { return Root.toStdString(); }
  bool Drop() override { return Sshd.DropSessions(); }

 private:
  TSshdPeer Sshd;
  QString KnownHosts;
};

}  // namespace


namespace {

// Makes `path` and every folder above it up to `from` passable for the
// server's own user (Apache and vsftpd drop root for their sessions).
void OpenUpTo(const QString& from, const QString& path) {
  // Walks from path up through its parents while they still start with `from`, adding read and
  // search rights for group and others to the rights already there. With from /t/x and path
  // /t/x/www/basic it opens basic, www and /t/x, then stops at the break.
  for (QString folder = path; folder.startsWith(from); folder = QFileInfo(folder).path()) {
    QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ReadOther | QFileDevice::ExeOther |
                                      QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    if (folder == from) break;
  }
}

// Gives the path to the user's uid and gid; returns false if the user is unknown or chown fails.
bool GiveTo(const QString& path, const char* user) {
  const passwd* entry = ::getpwnam(user);
  return entry != nullptr && ::chown(QFile::encodeName(path).constData(), entry->pw_uid, entry->pw_gid) == 0;
}

// Apache 2 with mod_dav on a config of its own: "basic/" wants Basic
// authentication, "digest/" Digest, both from files the peer writes.
class TWebDavPeer final : public TFolderPeer {
 public:
  // Root is folder/www/basic/backups or folder/www/digest/backups. The config below names both
  // areas, so both are created either way.
  TWebDavPeer(const QString& folder, bool digest) : Digest(digest) {
    const QString area = QLatin1String(digest ? "digest" : "basic");
    Root = folder + QStringLiteral("/www/") + area + QStringLiteral("/backups");
    QDir().mkpath(Root);
    QDir().mkpath(folder + QStringLiteral("/lock"));
    // Only as root: Apache then runs its children as www-data (see the User line below), and they
    // must reach these folders and write to the backup and lock folders. The first call opens the
    // peer's folder and its parent.
    const bool root = ::geteuid() == 0;
    if (root) {
      OpenUpTo(QFileInfo(folder).path(), folder);
      for (const QString& path : {folder + QStringLiteral("/www"), folder + QStringLiteral("/www/basic"),
                                  folder + QStringLiteral("/www/digest"), Root, folder + QStringLiteral("/lock")}) {
        QDir().mkpath(path);
        OpenUpTo(folder, path);
        GiveTo(path, "www-data");
      }
    }
    // The {SHA} line of htpasswd holds the base64 SHA-1 of the password. The htdigest line holds
    // HA1, the hex MD5 of "user:realm:password", with user and realm both arkwell to match
    // AuthName arkwell.
    const QByteArray sha1 = QCryptographicHash::hash(Password, QCryptographicHash::Sha1).toBase64();
    const QByteArray ha1 = QCryptographicHash::hash("arkwell:arkwell:" + Password, QCryptographicHash::Md5).toHex();
    WritePeerFile(folder + QStringLiteral("/htpasswd"), "arkwell:{SHA}" + sha1 + "\n");
    WritePeerFile(folder + QStringLiteral("/htdigest"), "arkwell:arkwell:" + ha1 + "\n");
    // %1 becomes the peer's folder at the arg call below. {port} is not a Qt marker, so it stays
    // in the template handed to Daemon.Start.
    QString config = QStringLiteral(
        "ServerRoot \"%1\"\nServerName 127.0.0.1\nListen 127.0.0.1:{port}\nPidFile %1/httpd.pid\n"
        "ErrorLog %1/error.log\nLogLevel warn\n");
    // mpm_prefork goes with the StartServers and spare-server lines. The auth modules cover both
    // the Basic and the Digest area.
    for (const char* module : {"mpm_prefork", "authz_core", "authz_user", "authn_core", "authn_file", "auth_basic",
                               "auth_digest", "dav", "dav_fs"})
      config += QStringLiteral("LoadModule %1_module /usr/lib/apache2/modules/mod_%1.so\n").arg(QLatin1String(module));
    config += QStringLiteral("StartServers 2\nMinSpareServers 1\nMaxSpareServers 4\n");
    if (root) config += QStringLiteral("User www-data\nGroup www-data\n");
    config += QStringLiteral(
        "DavLockDB %1/lock/davlock\nDocumentRoot %1/www\n"
        "<Directory %1/www/basic>\n  Dav On\n  AuthType Basic\n  AuthName arkwell\n  AuthBasicProvider file\n"
        "  AuthUserFile %1/htpasswd\n  Require valid-user\n</Directory>\n"
        "<Directory %1/www/digest>\n  Dav On\n  AuthType Digest\n  AuthName arkwell\n  AuthDigestProvider file\n"
        "  AuthUserFile %1/htdigest\n  Require valid-user\n</Directory>\n");
    const QString templatePath = folder + QStringLiteral("/httpd.conf.in");
    const QString configPath = folder + QStringLiteral("/httpd.conf");
    // arg fills every %1 in the text with the folder; the module lines had their own %1 filled
    // already.
    WritePeerFile(templatePath, config.arg(folder).toUtf8());
    Daemon.Start(templatePath, configPath,
                 {QStringLiteral("/usr/sbin/apache2"), QStringLiteral("-f"), configPath, QStringLiteral("-DFOREGROUND")},
                 &Error);
    // The client's folder setting is relative to DocumentRoot, and it is the same subpath as Root:
    // basic/backups or digest/backups.
    Area = area.toStdString() + "/backups";
  }
  // Error is filled through the pointer given to Daemon.Start.
  QString StartError() const override { return Daemon.Port() == 0 ? Error : QString(); }
  TServer Server() const override {
    TServer server;
    server.Protocol = TProtocol::WebDav;
    server.Tls = false;
    server.Host = "127.0.0.1";
    server.Port = Daemon.Port();
    server.User = "arkwell";
    server.Password = Password.toStdString();
    return server;
  }
  TServer WrongCredentials() const override {
    TServer server = Server();
    server.Password = "not-the-password";
    return server;
  }
  std::string Folder() const override { return Area; }
  bool Drop() override { return Daemon.DropSessions(); }
  // A WebDAV retry sends the file again from its first byte, so the resume test checks no offset
  // here.
  bool Resumes() const override { return false; }

 private:
  const QByteArray Password = "dav-Pa55";
  bool Digest;
  std::string Area;
  TDaemonPeer Daemon;
  QString Error;
};

// vsftpd with explicit TLS and a throwaway certificate made by openssl for
// this run, pinned by its fingerprint; a virtual user with a password.
class TFtpsPeer final : public TFolderPeer {
 public:
  // The certificate's fingerprint is pinned in the Pins file only when vsftpd has a port. Server()
  // then passes that file so the client accepts this certificate.
  explicit TFtpsPeer(const QString& folder) : Vsftpd(folder) {
    Root = Vsftpd.Files();
    Pins = folder + QStringLiteral("/pinned_certificates");
    int error = 0;
    if (Vsftpd.Port() != 0)
      arkwell::remote::PinFingerprint(Pins.toStdString(), "127.0.0.1", Vsftpd.Port(), Vsftpd.Fingerprint().toStdString(),
                                      error);
  }
  QString StartError() const override { return Vsftpd.Port() == 0 ? Vsftpd.StartError() : QString(); }
  TServer Server() const override {
    TServer server;
    server.Protocol = TProtocol::Ftps;
    server.Host = "127.0.0.1";
    server.Port = Vsftpd.Port();
    server.User = TVsftpdPeer::User().toStdString();
    server.Password = TVsftpdPeer::Password().toStdString();
    server.Passive = true;
    server.PinnedCertificates = Pins.toStdString();
    return server;
  }
  TServer WrongCredentials() const override {
    TServer server = Server();
    server.Password = "not-the-password";
    return server;
  }
  std::string Folder() const override { return "files"; }
  bool Drop() override { return Vsftpd.DropSessions(); }

 private:
  TVsftpdPeer Vsftpd;
  QString Pins;
};

// s3rver with the folder "backups/arkwell".
class TS3Peer final : public IRemotePeer {
 public:
  // Scratch holds what Place sends; s3rver keeps its objects under folder/data.
  explicit TS3Peer(const QString& folder) : Scratch(folder + QStringLiteral("/placed")), S3rver(folder + QStringLiteral("/data")) {}
  QString StartError() const override { return S3rver.Port() == 0 ? S3rver.StartError() : QString(); }
  // The client signs with the access key and secret S3RVER, the same pair Place hands to curl.
  TServer Server() const override {
    TServer server;
    server.Protocol = TProtocol::S3;
    server.Tls = false;
    server.Host = "127.0.0.1";
    server.Port = S3rver.Port();
    server.User = "S3RVER";
    server.Password = "S3RVER";
    return server;
  }
  TServer WrongCredentials() const override {
    TServer server = Server();
    // Only the access key changes, so the server does not know the key the request is signed with.
    server.User = "NOT-A-KEY";
    return server;
  }
  std::string Folder() const override { return "backups/arkwell"; }
  // In the path-style URL used by Place, "backups" is the bucket and "arkwell/" starts the key, so
  // the object key is "arkwell/" followed by the name.
  QString StoredPath(const QString& name) const override {
    return S3rver.ObjectPath(QStringLiteral("arkwell/") + name);
  }
  // Through the server's own interface (curl signs the request), then the
  // object's time set on its file.
  bool Place(const QString& name, const QByteArray& content, const QDateTime& modified) override {
    const QString& local = Scratch;
    if (!WritePeerFile(local, content)) return false;
    const QString url = QStringLiteral("http://127.0.0.1:%1/backups/arkwell/").arg(S3rver.Port()) +
                        QString::fromLatin1(QUrl::toPercentEncoding(name));
    if (!RunPeerTool(QStringLiteral("curl"),
                     {QStringLiteral("-sSf"), QStringLiteral("--aws-sigv4"), QStringLiteral("aws:amz:us-east-1:s3"),
                      QStringLiteral("-u"), QStringLiteral("S3RVER:S3RVER"), QStringLiteral("-H"),
                      QStringLiteral("x-amz-content-sha256: UNSIGNED-PAYLOAD"), QStringLiteral("-T"), local, url},
                     nullptr))
      return false;
    QFile file(StoredPath(name));
    return file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime);
  }
  QByteArray Stored(const QString& name) const override {
    QFile file(StoredPath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  bool Exists(const QString& name) const override { return QFile::exists(StoredPath(name)); }
  bool Drop() override { return S3rver.DropSessions(); }

 private:
  // Rewritten by each Place call.
  QString Scratch;  // what Place sends
  TS3rverPeer S3rver;
};

}  // namespace

// The names become the test-name suffixes and the keys of the client test's peer map. The two
// WebDAV kinds differ only in the authentication area.
std::vector<TPeerKind> RemotePeerKinds() {
  return {
      {"Sftp", [](const QString& folder) { return std::make_unique<TSftpPeer>(folder); }},
      {"WebDavBasic", [](const QString& folder) { return std::make_unique<TWebDavPeer>(folder, false); }},
      {"WebDavDigest", [](const QString& folder) { return std::make_unique<TWebDavPeer>(folder, true); }},
      {"Ftps", [](const QString& folder) { return std::make_unique<TFtpsPeer>(folder); }},
      {"S3", [](const QString& folder) { return std::make_unique<TS3Peer>(folder); }},
  };
}
