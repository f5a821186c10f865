#pragma once

#include <curl/curl.h>

#include <string>

#include "remote/transfer_events.h"

namespace arkwell::remote {

// Follows an FTP conversation through libcurl's protocol trace: which steps
// the server has confirmed (log-in, folder) and its last final reply.
class TFtpReplies {
 public:
  explicit TFtpReplies(ITransferEvents& events) : Events(events) {}

  // Turns the trace of `handle` to this object.
  void Attach(CURL* handle);
  // A new connection: nothing confirmed yet.
  void Reset();

  // The log-in and the folder of the current connection; the events are
  // raised on each connection's confirmation.
  bool LoggedIn() const { return Login; }
  bool FolderEntered() const { return Folder; }
  // The last final reply of the server ("553 Could not create file.").
  const std::string& LastReply() const { return Last; }
  // The command word the last reply answers ("STOR", "RNTO").
  const std::string& LastCommand() const { return Command; }

 private:
  static int Trace(CURL*, curl_infotype type, char* data, size_t size, void* self);
  void CommandSent(const std::string& line);
  void ReplyReceived(const std::string& text);

  ITransferEvents& Events;
  bool Login = false;
  bool Folder = false;
  std::string Command;
  std::string Last;
};

}  // namespace arkwell::remote
