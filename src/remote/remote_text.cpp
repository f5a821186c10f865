/*
 * Text helpers for requests and log lines: a control-character test, percent-escaping of one path
 * part, URL assembly through libcurl's URL parser, masking of a secret, and whitespace trimming.
 */
#include "remote/remote_text.h"

#include <algorithm>

namespace arkwell::remote {

bool HasControlCharacters(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Only ASCII control bytes and DEL count; bytes of 0x80 and above, as in UTF-8, pass.
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string EscapePathPart(const std::string& text) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size() * 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                            byte == '~';
    if (unreserved) {
      escaped += c;
    } else {
      // Each byte becomes two upper-case hex digits: "a b/c" becomes "a%20b%2Fc", and a UTF-8 byte
      // 0xC3 becomes "%C3".
      escaped += '%';
      escaped += Hex[byte >> 4];
      escaped += Hex[byte & 0x0F];
    }
  }
  return escaped;
}

bool SetServerUrl(CURLU* url, const char* scheme, const std::string& host, int port, const std::string& path) {
  // A host with a colon that is not already bracketed is taken as an IPv6 address: "::1" becomes
  // "[::1]".
  const std::string bracketed =
      host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
  const std::string portText = std::to_string(port);
  return !host.empty() && curl_url_set(url, CURLUPART_SCHEME, scheme, 0) == CURLUE_OK &&
         curl_url_set(url, CURLUPART_HOST, bracketed.c_str(), 0) == CURLUE_OK &&
         curl_url_set(url, CURLUPART_PORT, portText.c_str(), 0) == CURLUE_OK &&
         curl_url_set(url, CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK;
}

std::string WithoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  // The search resumes just past the inserted "***", so "pw:pw" with secret "pw" becomes
  // "***:***".
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // A text of whitespace only gives an empty string.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace arkwell::remote
