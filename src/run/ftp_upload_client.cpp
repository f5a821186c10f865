#include "run/ftp_upload_client.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QFile>
#include <QUrl>
#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "run/curl_transfer_loop.h"

namespace {

struct TCurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TCurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using TCurlEasy = std::unique_ptr<CURL, TCurlEasyDeleter>;
using TCurlUrl = std::unique_ptr<CURLU, TCurlUrlDeleter>;

// Control characters would end the FTP command line early and start another.
bool HasControlCharacters(const QString& text) {
  return std::any_of(text.begin(), text.end(),
                     [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// Everything but unreserved characters is escaped, "/" included, so the
// folder reaches the server as one CWD argument exactly as typed.
QByteArray EscapePathPart(const QString& text) { return QUrl::toPercentEncoding(text); }

// How much of the file goes to the connection in one system call: whole
// blocks, so that each block is reported once it has been handed over.
constexpr qint64 HandOverBytes = 16 * TFtpUploadClient::SendBlockSize;

// The state of one upload, shared with libcurl's callbacks.
class TUploadSession {
 public:
  TUploadSession(QFile& file, qint64 total, IFtpUploadEvents& events)
      : File(file), Total(total), Events(events) {}

  static size_t Read(char* buffer, size_t size, size_t count, void* self) {
    return static_cast<TUploadSession*>(self)->ReadBlock(buffer, size * count);
  }

  static int Trace(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    auto* session = static_cast<TUploadSession*>(self);
    if (type == CURLINFO_HEADER_OUT)
      session->CommandSent(QByteArray(data, static_cast<qsizetype>(size)));
    else if (type == CURLINFO_HEADER_IN)
      session->ReplyReceived(QByteArray(data, static_cast<qsizetype>(size)));
    return 0;
  }

  // Reports each block that has gone to the connection in full since the
  // last report, one event per block; the file's last block may be shorter.
  void ReportProgress() {
    curl_off_t handedOver = 0;
    if (curl_easy_getinfo(Handle, CURLINFO_SIZE_UPLOAD_T, &handedOver) != CURLE_OK) return;
    const qint64 through = std::min<qint64>(handedOver, Sent);
    constexpr qint64 block = TFtpUploadClient::SendBlockSize;
    while (Reported + block <= through || (Reported < through && through == Total)) {
      Reported = std::min(Reported + block, through);
      Events.FtpWork(Reported);
    }
  }

  CURL* Handle = nullptr;
  bool LoggedIn = false;
  bool FolderEntered = false;
  bool Began = false;
  bool ReadFailed = false;
  qint64 Sent = 0;       // bytes of the file given to libcurl
  qint64 Reported = 0;   // bytes reported as sent
  QByteArray LastReply;  // the last final reply of the server

 private:
  // libcurl asks for more of the file when what it had has gone to the
  // connection (all of it, or all but a remainder shorter than a block):
  // that is when those blocks are reported. It gets whole blocks, as many
  // as its upload buffer holds, and sends them with one system call: a call
  // per 4 KiB block cost more than all the rest of the transfer.
  size_t ReadBlock(char* buffer, size_t room) {
    if (!Began) {
      Began = true;
      Events.FtpWorkBegin(Total);
    } else {
      ReportProgress();
    }
    if (Events.FtpStopRequested()) {
      ReadFailed = true;
      return CURL_READFUNC_ABORT;
    }
    constexpr qint64 block = TFtpUploadClient::SendBlockSize;
    const qint64 wholeBlocks = std::max<qint64>(block, static_cast<qint64>(room) / block * block);
    const qint64 wanted = std::min<qint64>({static_cast<qint64>(room), wholeBlocks, Total - Sent});
    if (wanted <= 0) return 0;
    const qint64 got = ReadFile(buffer, wanted);
    if (got != wanted) {
      // The file shrank or cannot be read: the server must not take a
      // shortened file for a complete one.
      ReadFailed = true;
      return CURL_READFUNC_ABORT;
    }
    Sent += got;
    return static_cast<size_t>(got);
  }

  // Straight into libcurl's buffer: no copy of the file in between.
  qint64 ReadFile(char* to, qint64 wanted) {
    qint64 copied = 0;
    while (copied < wanted) {
      const qint64 got = File.read(to + copied, wanted - copied);
      if (got <= 0) break;
      copied += got;
    }
    return copied;
  }

  // Only the command word is kept: the PASS line carries the password.
  void CommandSent(const QByteArray& line) {
    const qsizetype end = line.indexOf(' ');
    LastCommand = (end < 0 ? line : line.left(end)).trimmed().toUpper();
  }

  void ReplyReceived(const QByteArray& text) {
    for (const QByteArray& line : text.split('\n')) {
      // A final reply is three digits and a space; "123-" lines continue.
      if (line.size() < 4 || line[3] != ' ') continue;
      bool ok = false;
      const int code = line.left(3).toInt(&ok);
      if (!ok) continue;
      LastReply = line.trimmed();
      const bool positive = code / 100 == 2;
      if (!LoggedIn && positive &&
          (LastCommand == "USER" || LastCommand == "PASS" || LastCommand == "ACCT")) {
        LoggedIn = true;
        Events.FtpLoggedIn();
      } else if (LastCommand == "CWD" && positive && !FolderEntered) {
        FolderEntered = true;
        Events.FtpFolderEntered();
      }
    }
  }

  QFile& File;
  const qint64 Total;
  IFtpUploadEvents& Events;
  QByteArray LastCommand;
};

// Texts from libcurl and the server never quote the password, but a server
// could echo anything; a detail line must never carry it.
QString WithoutSecret(QString text, const QString& secret) {
  if (!secret.isEmpty()) text.replace(secret, QStringLiteral("***"));
  return text;
}

}  // namespace

TFtpUploadClient::TFtpUploadClient(TFtpServer server) : Server(std::move(server)) {}

TFtpUploadResult TFtpUploadClient::Upload(const QString& localPath, const QString& serverFolder,
                                          const QString& remoteName,
                                          IFtpUploadEvents& events) const {
  TFtpUploadResult result;
  if (HasControlCharacters(serverFolder) || HasControlCharacters(remoteName) ||
      remoteName.contains(QLatin1Char('/'))) {
    result.Outcome = TFtpUploadOutcome::BadRemotePath;
    return result;
  }

  QFile file(localPath);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    result.Outcome = TFtpUploadOutcome::LocalFileError;
    result.Detail = file.errorString();
    return result;
  }
  result.Total = file.size();

  TCurlUrl url(curl_url());
  TCurlEasy curl(curl_easy_init());
  if (!url || !curl) {
    result.Detail = QStringLiteral("libcurl could not be initialised");
    return result;
  }
  // The host goes through the URL parser as a host only, so no text in the
  // settings can add a path, a user or another scheme to the address.
  const QByteArray host = Server.Host.contains(QLatin1Char(':')) && !Server.Host.startsWith(QLatin1Char('['))
                              ? "[" + Server.Host.toUtf8() + "]"
                              : Server.Host.toUtf8();
  const QByteArray port = QByteArray::number(Server.Port);
  const QByteArray path = "/" + EscapePathPart(serverFolder) + "/" + EscapePathPart(remoteName);
  if (curl_url_set(url.get(), CURLUPART_SCHEME, "ftp", 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_HOST, host.constData(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_PORT, port.constData(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_PATH, path.constData(), 0) != CURLUE_OK) {
    result.Outcome = TFtpUploadOutcome::CannotConnect;
    result.Detail = QStringLiteral("invalid host name");
    return result;
  }

  TUploadSession session(file, result.Total, events);
  std::array<char, CURL_ERROR_SIZE> error{};
  const QByteArray user = Server.User.toUtf8();
  const QByteArray password = Server.Password.toUtf8();
  CURL* h = curl.get();
  session.Handle = h;
  curl_easy_setopt(h, CURLOPT_CURLU, url.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
  curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error.data());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // One connection per upload, closed at its end.
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  // One CWD with the folder as typed, then STOR of the bare name.
  curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
  curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);  // TYPE I
  curl_easy_setopt(h, CURLOPT_APPEND, 0L);        // STOR replaces
  if (Server.Passive)
    curl_easy_setopt(h, CURLOPT_FTPPORT, nullptr);
  else
    curl_easy_setopt(h, CURLOPT_FTPPORT, "-");  // active: listen on the control connection's address
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(result.Total));
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &TUploadSession::Read);
  curl_easy_setopt(h, CURLOPT_READDATA, &session);
  curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(HandOverBytes));
  // The protocol trace tells which step the server has confirmed.
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &TUploadSession::Trace);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &session);
  // Time limits so a silent server cannot hold the program for ever.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, 30000L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);

  const CURLcode code = RunCurlTransfer(h, session.Sent);
  // libcurl does not ask again once it has the whole file: the last blocks
  // are reported here.
  if (session.Began) session.ReportProgress();
  curl_off_t uploaded = 0;
  curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  curl.reset();  // closes the connection (QUIT) before anything else happens

  result.TransferStarted = session.Began;
  result.Sent = std::min<qint64>(uploaded, session.Sent);
  QString detail = QString::fromUtf8(error.data());
  if (detail.isEmpty()) detail = QString::fromUtf8(curl_easy_strerror(code));
  if (!session.LastReply.isEmpty() && code != CURLE_OK)
    detail += QStringLiteral(" (") + QString::fromUtf8(session.LastReply) + QStringLiteral(")");
  result.Detail = WithoutSecret(detail, Server.Password);
  if (code != CURLE_OK) result.ServerReply = WithoutSecret(QString::fromUtf8(session.LastReply), Server.Password);

  if (code == CURLE_OK && !session.ReadFailed && session.Sent == result.Total &&
      uploaded == result.Total)
    result.Outcome = TFtpUploadOutcome::Completed;
  else if (session.Began)
    result.Outcome = TFtpUploadOutcome::TransferCutShort;
  else if (!session.LoggedIn)
    result.Outcome = code == CURLE_LOGIN_DENIED ? TFtpUploadOutcome::LoginRefused
                                                : TFtpUploadOutcome::CannotConnect;
  else if (!session.FolderEntered)
    result.Outcome = TFtpUploadOutcome::FolderRefused;
  else
    result.Outcome = TFtpUploadOutcome::TransferRefused;
  if (result.Outcome == TFtpUploadOutcome::Completed) {
    result.Detail.clear();
    result.ServerReply.clear();
  }
  return result;
}
