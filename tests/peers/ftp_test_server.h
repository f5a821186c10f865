#pragma once

#include <memory>
#include <string>
#include <vector>

#include "peer_process.h"

// The loopback FTP server of ftp_server.py, for one fixture: a user with full
// rights in `root`, on a free 127.0.0.1 port, passive and active alike.
class TFtpTestServer {
 public:
  struct TOptions {
    std::string Root;  // the user's home folder; must exist
    std::string User = "user";
    std::string Password = "secret";
    long long DropAfter = 0;  // > 0: cut every upload's data connection after that many bytes
    std::string CommandLog;   // file that receives every command the server gets
  };

  explicit TFtpTestServer(TOptions options);

  // 0 when the server did not start.
  int Port() const { return ServerPort; }
  const TOptions& Options() const { return Opts; }
  // The commands received so far (needs TOptions::CommandLog).
  std::vector<std::string> Commands() const;

 private:
  TOptions Opts;
  std::unique_ptr<TPeerProcess> Process;
  int ServerPort = 0;
};
