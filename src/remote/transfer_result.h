#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace arkwell::remote {

enum class TTransferOutcome {
  Completed,          // every byte sent and confirmed by the server, and the archive in place
  LocalFileError,     // the local file could not be opened (or written, for a download)
  BadRemotePath,      // control characters in the folder or file name; nothing was connected
  CannotConnect,      // no connection (host, port, network, greeting)
  LoginRefused,       // the server refused the user name, password or key
  FolderRefused,      // the server refused to change into the folder
  TransferRefused,    // connected and in the folder, but the transfer never started
  TransferCutShort,   // the transfer started but not every byte arrived
  SizeMismatch,       // the server holds another size than was sent
  ReplaceRefused,     // the server refused to put the new archive in place of the old one
  HostKeyUnknown,     // SFTP: the server's key is in no known-hosts file
  HostKeyChanged,     // SFTP: the server's key differs from the one known for it
  CertificateRefused, // TLS: the certificate is not trusted and not pinned
  NotFound,           // a download: no such file on the server
};

struct TTransferResult {
  TTransferOutcome Outcome = TTransferOutcome::CannotConnect;
  bool TransferStarted = false;  // WorkBegin was raised
  std::int64_t Total = 0;
  std::int64_t Sent = 0;  // bytes handed to the connection (a download: bytes received)
  // What went wrong, in the transfer library's words; never holds the password.
  std::string Detail;
  // The server's last reply when the transfer failed ("553 ...", "HTTP 403
  // AccessDenied ..."): the server's own words, for the log.
  std::string ServerReply;
  // Why the local file could not be opened or written (errno).
  int LocalError = 0;
  // The server's key or certificate, for HostKeyUnknown, HostKeyChanged and
  // CertificateRefused ("SHA256:...").
  std::string Fingerprint;
  // How often a dropped upload was tried again.
  int Retries = 0;
  // Earlier archives the server did not let go (the upload itself succeeded).
  std::vector<std::string> NotRemoved;
};

}  // namespace arkwell::remote
