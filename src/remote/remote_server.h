#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace arkwell::remote {

enum class TProtocol { Ftp, Ftps, Sftp, WebDav, S3 };

// The settings' word for each protocol ("ftp", "ftps", "sftp", "webdav",
// "s3") and back; an unknown word is none.
const char* ProtocolWord(TProtocol protocol);
std::optional<TProtocol> ProtocolFromWord(const std::string& word);
// The port a protocol's servers listen on unless told otherwise.
int DefaultPort(TProtocol protocol, bool tls);

// Where and as whom a transfer logs in. Texts are UTF-8.
struct TServer {
  TProtocol Protocol = TProtocol::Ftp;
  std::string Host;
  int Port = 21;
  std::string User;      // S3: the access key
  std::string Password;  // S3: the secret key; SFTP with a key file: its passphrase
  bool Passive = false;  // FTP: false lets the server open the data connection (active mode)
  bool Tls = true;       // WebDAV and S3: https (else http)
  std::string Region = "us-east-1";  // S3
  std::string KeyFile;               // SFTP: the private key; empty: the password
  // SFTP: the host keys trusted, OpenSSH's format: the user's own file
  // (read only) and the program's file, which "trust this key" writes.
  std::string UserKnownHosts;
  std::string OwnKnownHosts;
  // TLS: the program's file of servers whose certificate was trusted by its
  // fingerprint (a self-signed one).
  std::string PinnedCertificates;
};

// How an upload treats the server's earlier copies and a dropped connection.
struct TUploadOptions {
  // Earlier archives kept beside the current one ("Task yyyy-MM-dd HH-mm-ss.zip").
  int KeepEarlier = 0;
  // The waits before each retry of a dropped upload; their count is the
  // number of retries.
  std::vector<std::chrono::milliseconds> RetryWaits{std::chrono::seconds(5), std::chrono::seconds(15),
                                                    std::chrono::seconds(45)};
  // S3: files larger than this go up in parts of PartSize bytes, or in
  // larger parts (whole MiB) where they would need more than MaxParts: S3
  // takes at most 10 000 parts in one upload.
  std::int64_t MultipartThreshold = 64LL * 1024 * 1024;
  std::int64_t PartSize = 16LL * 1024 * 1024;
  std::int64_t MaxParts = 10000;
};

}  // namespace arkwell::remote
