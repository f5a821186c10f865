/*
 * Maps each protocol to its settings word, and back, through one table, and gives each protocol's
 * default port.
 */
#include "remote/remote_server.h"

namespace arkwell::remote {

namespace {

struct TProtocolName {
  TProtocol Protocol;
  const char* Word;
};
constexpr TProtocolName Names[] = {{TProtocol::Ftp, "ftp"},
                                   {TProtocol::Ftps, "ftps"},
                                   {TProtocol::Sftp, "sftp"},
                                   {TProtocol::WebDav, "webdav"},
                                   {TProtocol::S3, "s3"}};

}  // namespace

const char* ProtocolWord(TProtocol protocol) {
  for (const TProtocolName& name : Names)
    if (name.Protocol == protocol) return name.Word;
  // A value missing from the table reads as "ftp".
  return "ftp";
}

std::optional<TProtocol> ProtocolFromWord(const std::string& word) {
  std::string lower;
  // Only ASCII letters are lowered, so "SFTP" and "Sftp" both match "sftp".
  for (const char c : word) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const TProtocolName& name : Names)
    if (lower == name.Word) return name.Protocol;
  return std::nullopt;
}

int DefaultPort(TProtocol protocol, bool tls) {
  switch (protocol) {
    case TProtocol::Ftp:
    case TProtocol::Ftps:
      return 21;
    case TProtocol::Sftp:
      return 22;
    case TProtocol::WebDav:
    case TProtocol::S3:
      // `tls` chooses between 443 and 80 only for the HTTP-based protocols; FTPS stays on 21
      // whatever it says.
      return tls ? 443 : 80;
  }
  return 21;
}

}  // namespace arkwell::remote
