#include "remote/ftp_client.h"

#include <algorithm>
#include <array>
#include <utility>

#include "remote/curl_handles.h"
#include "remote/curl_transfer_loop.h"
#include "remote/ftp_replies.h"
#include "remote/local_file.h"
#include "remote/remote_text.h"
#include "remote/upload_stream.h"

namespace arkwell::remote {

TFtpClient::TFtpClient(TServer server) : Server(std::move(server)) {}

TTransferResult TFtpClient::Upload(const std::string& localPath, const std::string& serverFolder,
                                   const std::string& remoteName, ITransferEvents& events) const {
  TTransferResult result;
  if (HasControlCharacters(serverFolder) || HasControlCharacters(remoteName) ||
      remoteName.find('/') != std::string::npos) {
    result.Outcome = TTransferOutcome::BadRemotePath;
    return result;
  }

  TLocalFile file;
  if (!file.Open(localPath, result.LocalError)) {
    result.Outcome = TTransferOutcome::LocalFileError;
    return result;
  }
  result.Total = file.Size();

  TCurlUrl url(curl_url());
  TCurlEasy curl(curl_easy_init());
  if (!url || !curl) {
    result.Detail = "libcurl could not be initialised";
    return result;
  }
  if (!SetServerUrl(url.get(), "ftp", Server.Host, Server.Port,
                    "/" + EscapePathPart(serverFolder) + "/" + EscapePathPart(remoteName))) {
    result.Outcome = TTransferOutcome::CannotConnect;
    result.Detail = "invalid host name";
    return result;
  }

  TUploadStream stream(file, events);
  TFtpReplies replies(events);
  std::array<char, CURL_ERROR_SIZE> error{};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_CURLU, url.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(h, CURLOPT_USERNAME, Server.User.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, Server.Password.c_str());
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
  stream.Attach(h);
  stream.Restart(0);
  replies.Attach(h);
  // Time limits so a silent server cannot hold the program for ever.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, 30000L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);

  const CURLcode code = RunCurlTransfer(h, stream.Position());
  // libcurl does not ask again once it has the whole file: the last blocks
  // are reported here.
  if (stream.Began()) stream.ReportProgress();
  const std::int64_t handedOver = stream.HandedOver();
  curl.reset();  // closes the connection (QUIT) before anything else happens

  result.TransferStarted = stream.Began();
  result.Sent = handedOver;
  std::string detail = error.data();
  if (detail.empty()) detail = curl_easy_strerror(code);
  if (!replies.LastReply().empty() && code != CURLE_OK) detail += " (" + replies.LastReply() + ")";
  result.Detail = WithoutSecret(detail, Server.Password);
  if (code != CURLE_OK) result.ServerReply = WithoutSecret(replies.LastReply(), Server.Password);

  if (code == CURLE_OK && !stream.ReadFailed() && stream.Position() == result.Total && handedOver == result.Total)
    result.Outcome = TTransferOutcome::Completed;
  else if (stream.Began())
    result.Outcome = TTransferOutcome::TransferCutShort;
  else if (!replies.LoggedIn())
    result.Outcome = code == CURLE_LOGIN_DENIED ? TTransferOutcome::LoginRefused : TTransferOutcome::CannotConnect;
  else if (!replies.FolderEntered())
    result.Outcome = TTransferOutcome::FolderRefused;
  else
    result.Outcome = TTransferOutcome::TransferRefused;
  if (result.Outcome == TTransferOutcome::Completed) {
    result.Detail.clear();
    result.ServerReply.clear();
  }
  return result;
}

}  // namespace arkwell::remote
