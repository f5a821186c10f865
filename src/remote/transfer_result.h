#pragma once

#include <cstdint>
#include <string>

namespace arkwell::remote {

enum class TTransferOutcome {
  Completed,         // every byte sent and confirmed by the server
  LocalFileError,    // the local file could not be opened; nothing was connected
  BadRemotePath,     // control characters in the folder or file name; nothing was connected
  CannotConnect,     // no connection (host, port, network, greeting)
  LoginRefused,      // the server refused the user name or password
  FolderRefused,     // the server refused to change into the folder
  TransferRefused,   // connected and in the folder, but the transfer never started
  TransferCutShort,  // the transfer started but not every byte arrived
};

struct TTransferResult {
  TTransferOutcome Outcome = TTransferOutcome::CannotConnect;
  bool TransferStarted = false;  // WorkBegin was raised
  std::int64_t Total = 0;
  std::int64_t Sent = 0;  // bytes handed to the connection
  // What went wrong, in the transfer library's words; never holds the password.
  std::string Detail;
  // The server's last reply when the transfer failed ("553 ..."): the
  // server's own words, for the log.
  std::string ServerReply;
  // Why the local file could not be opened (errno), for LocalFileError.
  int LocalError = 0;
};

}  // namespace arkwell::remote
