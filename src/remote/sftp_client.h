#pragma once

#include <string>
#include <vector>

#include "remote/curl_folder_client.h"
#include "remote/host_keys.h"

namespace arkwell::remote {

// SFTP: the folder is absolute when it starts with "/", else under the
// user's home folder. The server's key must be known (see host_keys.h);
// the log-in is the key file (its passphrase the password) or the password.
class TSftpClient final : public TCurlFolderClient {
 public:
  TSftpClient(TServer server, std::string folder, ITransferEvents& events);

  TStep Enter() override;
  void Disconnect() override;

 protected:
  std::string UrlPath(const std::string& name) const override;
  const char* Scheme() const override { return "sftp"; }
  std::vector<std::string> RenameCommands(const std::string& from, const std::string& to) const override;
  std::vector<std::string> RemoveCommands(const std::string& name) const override;
  void SetProtocolOptions(CURL* handle) override;
  TStep Classify(CURLcode code, bool began) override;
  // libssh2 cuts what it is given into SFTP writes of about 30 000 bytes and
  // keeps all of them in flight before it waits for the server's answers:
  // with libcurl's usual 64 KiB it had two or three out at a time and spent
  // most of an upload waiting for acknowledgements, half as fast as
  // OpenSSH's sftp with its 64 requests in flight. libcurl's largest upload
  // buffer (2 MiB) keeps about 70 in flight.
  std::int64_t HandOverBytes() const override { return 2 * 1024 * 1024; }
  // The same on the way back: libssh2 asks for as much as libcurl has room
  // for, in reads of about 30 000 bytes all in flight. With libcurl's usual
  // 16 KiB a 256 MiB download ran at 85 MB/s on the loopback, with 2 MiB at
  // 135-150 MB/s (OpenSSH's sftp get: 90 MB/s).
  long ReceiveBytes() const override { return 2 * 1024 * 1024; }

 private:
  // A file's path as the quote commands take it, in double quotes.
  std::string QuotedPath(const std::string& name) const;

  THostKeyCheck KeyCheck;
  bool LoggedIn = false;
};

}  // namespace arkwell::remote
