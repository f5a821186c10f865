#pragma once

#include <string>
#include <vector>

#include "remote/curl_folder_client.h"
#include "remote/ftp_replies.h"

namespace arkwell::remote {

// FTP, and FTPS with explicit TLS (AUTH TLS on the usual port, the data
// connections protected too). One CWD into the folder as typed, TYPE I,
// STOR or APPE of the bare name, RNFR/RNTO, DELE, NLST.
class TFtpClient final : public TCurlFolderClient {
 public:
  TFtpClient(TServer server, std::string folder, ITransferEvents& events);

  TStep Enter() override;
  void Disconnect() override;

 protected:
  std::string UrlPath(const std::string& name) const override;
  const char* Scheme() const override { return "ftp"; }
  std::vector<std::string> RenameCommands(const std::string& from, const std::string& to) const override;
  std::vector<std::string> RemoveCommands(const std::string& name) const override;
  void SetProtocolOptions(CURL* handle) override;
  TStep Classify(CURLcode code, bool began) override;

 private:
  TFtpReplies Replies;
};

}  // namespace arkwell::remote
