/*
 * Supplies the SFTP specifics to the shared libcurl folder client. These are how names become URL
 * paths and the quoted paths of the rename and rm commands, the SSH log-in options and host key
 * check, and how a curl result maps to an outcome. Enter proves the log-in and the folder by
 * listing it; LoggedIn then lets Classify tell a refused transfer from a failed connection until
 * Disconnect resets it.
 */
#include "remote/sftp_client.h"

#include <utility>

#include "remote/remote_text.h"

namespace arkwell::remote {

namespace {

// The folder's parts, each escaped, joined by "/".
std::string EscapedFolder(const std::string& folder) {
  std::string path;
  size_t start = 0;
  while (start <= folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    const std::string part = folder.substr(start, end - start);
    // Empty parts are dropped, so a leading, doubled or trailing slash in the folder adds nothing;
    // each kept part is escaped and followed by "/".
    if (!part.empty()) path += EscapePathPart(part) + "/";
    start = end + 1;
  }
  return path;
}

}  // namespace

TSftpClient::TSftpClient(TServer server, std::string folder, ITransferEvents& events)
    : TCurlFolderClient(std::move(server), std::move(folder), events) {
  // The check is pointed at the Server member the base class stored, not at the constructor's
  // moved-from argument.
  KeyCheck.Server = &Server;
}

// The leading "/" of an absolute folder is dropped by EscapedFolder and put back here, so "/srv/x"
// and "f" give "/srv/x/f", while "srv/x" gives "/~/srv/x/f".
std::string TSftpClient::UrlPath(const std::string& name) const {
  // "/~/" is libcurl's way of saying "in the home folder".
  const bool absolute = !Folder.empty() && Folder.front() == '/';
  return (absolute ? "/" : "/~/") + EscapedFolder(Folder) + EscapePathPart(name);
}

// Folder and name joined by one "/", unescaped, inside double quotes, with '"' and '\' preceded by
// a backslash, so a name with spaces stays one argument of the command.
std::string TSftpClient::QuotedPath(const std::string& name) const {
  std::string path = Folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::vector<std::string> TSftpClient::RenameCommands(const std::string& from, const std::string& to) const {
  return {"rename " + QuotedPath(from) + " " + QuotedPath(to)};
}

std::vector<std::string> TSftpClient::RemoveCommands(const std::string& name) const {
  return {"rm " + QuotedPath(name)};
}

void TSftpClient::SetProtocolOptions(CURL* h) {
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "sftp");
  SetHostKeyCheck(h, KeyCheck);
  if (!Server.KeyFile.empty()) {
    // libssh2 takes the public key from the private key file.
    curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PUBLICKEY));
    curl_easy_setopt(h, CURLOPT_SSH_PRIVATE_KEYFILE, Server.KeyFile.c_str());
    curl_easy_setopt(h, CURLOPT_KEYPASSWD, Server.Password.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
  }
}

// Logs in and lists the folder: both confirmed before anything is sent.
TStep TSftpClient::Enter() {
  std::vector<std::string> names;
  TStep step = List(names);
  // LoggedIn is set only here; Classify uses it to call later failures refusals rather than
  // connection failures.
  if (step.Ok()) {
    LoggedIn = true;
    Events.LoggedIn();
    Events.FolderEntered();
  } else if (step.Missing) {
    step.Outcome = TTransferOutcome::FolderRefused;
  }
  return step;
}

// LoggedIn is reset so that a failure on the next connection is again classed as CannotConnect.
void TSftpClient::Disconnect() {
  TCurlFolderClient::Disconnect();
  LoggedIn = false;
}

// The order of the tests matters. A verification failure counts as a host key problem only when
// the check did not find the key known; otherwise it falls through to the later cases. A denied
// log-in is tested before `began`.
TStep TSftpClient::Classify(CURLcode code, bool began) {
  TStep step;
  step.Missing = code == CURLE_REMOTE_FILE_NOT_FOUND;
  if (code == CURLE_PEER_FAILED_VERIFICATION && KeyCheck.Status != THostKeyStatus::Known) {
    step.Outcome = KeyCheck.Status == THostKeyStatus::Changed ? TTransferOutcome::HostKeyChanged
                                                              : TTransferOutcome::HostKeyUnknown;
    step.Fingerprint = KeyCheck.Key.Fingerprint();
  } else if (code == CURLE_LOGIN_DENIED) {
    step.Outcome = TTransferOutcome::LoginRefused;
  } else if (began) {
    step.Outcome = TTransferOutcome::TransferCutShort;
    step.Dropped = code != CURLE_ABORTED_BY_CALLBACK && code != CURLE_READ_ERROR;
  } else if (!LoggedIn) {
    step.Outcome = TTransferOutcome::CannotConnect;
  } else {
    step.Outcome = TTransferOutcome::TransferRefused;
  }
  return step;
}

}  // namespace arkwell::remote
