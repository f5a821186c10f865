#include "remote/ftp_replies.h"

#include <algorithm>
#include <cctype>

#include "remote/remote_text.h"

namespace arkwell::remote {

void TFtpReplies::Attach(CURL* handle) {
  // The protocol trace tells which step the server has confirmed.
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &TFtpReplies::Trace);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, this);
}

void TFtpReplies::Reset() {
  Login = Folder = false;
  Command.clear();
  Last.clear();
}

int TFtpReplies::Trace(CURL*, curl_infotype type, char* data, size_t size, void* self) {
  auto* replies = static_cast<TFtpReplies*>(self);
  if (type == CURLINFO_HEADER_OUT)
    replies->CommandSent(std::string(data, size));
  else if (type == CURLINFO_HEADER_IN)
    replies->ReplyReceived(std::string(data, size));
  return 0;
}

// Only the command word is kept: the PASS line carries the password.
void TFtpReplies::CommandSent(const std::string& line) {
  std::string word = Trimmed(line.substr(0, line.find(' ')));
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
  Command = word;
}

void TFtpReplies::ReplyReceived(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // A final reply is three digits and a space; "123-" lines continue.
    if (line.size() < 4 || line[3] != ' ' || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2])))
      continue;
    // A preliminary reply ("150 Opening data connection") says nothing of
    // how the command ended.
    if (line[0] != '1') Last = Trimmed(line);
    const bool positive = line[0] == '2';
    if (!Login && positive && (Command == "USER" || Command == "PASS" || Command == "ACCT")) {
      Login = true;
      Events.LoggedIn();
    } else if (Command == "CWD" && positive && !Folder) {
      Folder = true;
      Events.FolderEntered();
    }
  }
}

}  // namespace arkwell::remote
