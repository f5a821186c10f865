#include "remote/ftp_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <utility>

#include "remote/remote_text.h"
#include "remote/tls_trust.h"

namespace arkwell::remote {

namespace {

// A TLS 1.3 server sends its session tickets after the handshake; a data
// connection that only uploads never reads them, and closing a socket with
// unread bytes makes the kernel reset it instead of ending it. The reset
// throws away what the server had not read yet: vsftpd then keeps a
// shortened file and answers "426 Failure reading network stream". So a
// socket first ends its sending side, then reads what is left until the
// server closes too (a second at most), and only then closes.
int CloseGently(void*, curl_socket_t socket) {
  ::shutdown(socket, SHUT_WR);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::array<char, 4096> unread{};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd fd{socket, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left)) <= 0) break;
    if (::recv(socket, unread.data(), unread.size(), 0) <= 0) break;
  }
  return ::close(socket);
}

}  // namespace

TFtpClient::TFtpClient(TServer server, std::string folder, ITransferEvents& events)
    : TCurlFolderClient(std::move(server), std::move(folder), events), Replies(events) {}

std::string TFtpClient::UrlPath(const std::string& name) const {
  return "/" + EscapePathPart(Folder) + "/" + EscapePathPart(name);
}

// The folder of the settings was entered with CWD: the names stand alone.
std::vector<std::string> TFtpClient::RenameCommands(const std::string& from, const std::string& to) const {
  return {"RNFR " + from, "RNTO " + to};
}

std::vector<std::string> TFtpClient::RemoveCommands(const std::string& name) const { return {"DELE " + name}; }

void TFtpClient::SetProtocolOptions(CURL* h) {
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
  // One CWD with the folder as typed, then the command on the bare name.
  curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
  curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);  // TYPE I
  // FTPS goes passive whatever the setting: the transfer library does not
  // protect a data connection the server opens (it sends in clear and
  // vsftpd refuses), and TLS hides the PORT command from the firewalls
  // that would open the way for it.
  if (Server.Passive || Server.Protocol == TProtocol::Ftps)
    curl_easy_setopt(h, CURLOPT_FTPPORT, nullptr);
  else
    curl_easy_setopt(h, CURLOPT_FTPPORT, "-");  // active: listen on the control connection's address
  curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, 30000L);
  if (Server.Protocol == TProtocol::Ftps) {
    // Explicit TLS: nothing, the log-in included, goes out in clear.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &CloseGently);
    SetTlsTrust(h, Server);
  }
  Replies.Attach(h);
}

// Connects, logs in and changes into the folder, nothing more.
TStep TFtpClient::Enter() {
  CURL* h = Prepare("");
  if (h == nullptr) return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  const std::int64_t still = 0;
  return Finish(Run(still), false);
}

void TFtpClient::Disconnect() {
  TCurlFolderClient::Disconnect();
  Replies.Reset();
}

TStep TFtpClient::Classify(CURLcode code, bool began) {
  TStep step;
  // Only a refusal is the server's word on the failure; "200 Type set"
  // before a broken connection is not.
  const std::string& last = Replies.LastReply();
  if (!last.empty() && (last[0] == '4' || last[0] == '5')) step.Reply = last;
  if (code == CURLE_REMOTE_FILE_NOT_FOUND) step.Missing = true;
  if (IsTlsRefusal(code)) {
    step.Outcome = TTransferOutcome::CertificateRefused;
    step.Fingerprint = Handle ? TlsFingerprint(Server) : std::string();
  } else if (began) {
    step.Outcome = TTransferOutcome::TransferCutShort;
    step.Dropped = code != CURLE_ABORTED_BY_CALLBACK && code != CURLE_READ_ERROR;
  } else if (!Replies.LoggedIn()) {
    step.Outcome = code == CURLE_LOGIN_DENIED ? TTransferOutcome::LoginRefused : TTransferOutcome::CannotConnect;
  } else if (!Replies.FolderEntered()) {
    step.Outcome = TTransferOutcome::FolderRefused;
  } else {
    step.Outcome = TTransferOutcome::TransferRefused;
  }
  return step;
}

}  // namespace arkwell::remote
