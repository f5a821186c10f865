#pragma once

#include <string>

#include "remote/remote_server.h"
#include "remote/transfer_events.h"
#include "remote/transfer_result.h"

namespace arkwell::remote {

// Uploads one file per call over its own connection: connect, log in, CWD
// into the folder (sent as it is), TYPE I, STOR under the remote name
// (replacing a file of that name). The connection is closed before Upload
// returns, whatever happened.
class TFtpClient {
 public:
  explicit TFtpClient(TServer server);

  TTransferResult Upload(const std::string& localPath, const std::string& serverFolder,
                         const std::string& remoteName, ITransferEvents& events) const;

 private:
  TServer Server;
};

}  // namespace arkwell::remote
