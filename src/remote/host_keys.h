#pragma once

#include <curl/curl.h>

#include <string>

#include "remote/remote_server.h"

namespace arkwell::remote {

// An SSH server's host key: its type ("ssh-ed25519") and its raw blob.
struct THostKey {
  std::string Type;
  std::string Blob;
  // OpenSSH's form: "SHA256:" and the unpadded base64 of the blob's SHA-256.
  std::string Fingerprint() const;
  // The key as a known_hosts line's key part: "<type> <base64>".
  std::string KnownHostsKey() const;
};

// The key an SFTP server shows now, learnt over a connection that ends
// before the log-in (an empty blob when the server cannot be reached).
THostKey FetchHostKey(const TServer& server);

// What the known-hosts files say of a server's key.
enum class THostKeyStatus { Known, Unknown, Changed };

// Looks the key up in the program's own known-hosts file (OpenSSH's plain
// host names, "[host]:port" for another port than 22).
THostKeyStatus OwnHostKeyStatus(const TServer& server, const THostKey& key);
// Known in either file (the user's ~/.ssh/known_hosts is read by libcurl
// during a connection; this looks at the program's file only and is for
// the settings dialog).
bool IsKnownHostKey(const TServer& server, const THostKey& key);
// Adds the key for the server to the program's own file; false with errno.
bool TrustHostKey(const TServer& server, const THostKey& key, int& error);

// The host key check of one SFTP connection: the user's ~/.ssh/known_hosts
// through libcurl, then the program's own file. An unknown or changed key
// ends the connection before the log-in; Status says which it was.
struct THostKeyCheck {
  const TServer* Server = nullptr;
  THostKeyStatus Status = THostKeyStatus::Known;
  THostKey Key;
  bool FetchOnly = false;  // record the key and end the connection
};
// Sets the check on `handle`; `check` must outlive the handle's transfers.
void SetHostKeyCheck(CURL* handle, THostKeyCheck& check);

}  // namespace arkwell::remote
