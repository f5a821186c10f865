#include "remote/tls_trust.h"

#include <utility>

#include "remote/curl_handles.h"
#include "remote/curl_transfer_loop.h"
#include "remote/remote_text.h"
#include "remote/trust_file.h"

namespace arkwell::remote {

namespace {

std::string ServerKey(const std::string& host, int port) { return host + ":" + std::to_string(port); }

// libcurl names the key of a certificate that fails a pin in its protocol
// trace ("public key hash: sha256//..."); the probe's pin never matches.
int CollectKeyHash(CURL*, curl_infotype type, char* data, size_t size, void* found) {
  if (type != CURLINFO_TEXT) return 0;
  const std::string text(data, size);
  const std::string mark = "public key hash: ";
  const size_t at = text.find(mark);
  if (at != std::string::npos) *static_cast<std::string*>(found) = Trimmed(text.substr(at + mark.size()));
  return 0;
}

}  // namespace

void SetTlsTrust(CURL* h, const TServer& server) {
  const std::string pin = PinnedFingerprint(server.PinnedCertificates, server.Host, server.Port);
  if (pin.empty()) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    return;
  }
  // The pinned key is the trust: neither a chain nor a name of the system's
  // store stands behind a self-signed certificate. libcurl checks the pin
  // during the handshake, before the log-in is sent.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, pin.c_str());
}

bool IsTlsRefusal(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH ||
         code == CURLE_SSL_CACERT_BADFILE;
}

std::string TlsFingerprint(const TServer& server) {
  TCurlEasy curl(curl_easy_init());
  TCurlUrl url(curl_url());
  const bool https = server.Protocol == TProtocol::WebDav || server.Protocol == TProtocol::S3;
  if (!curl || !url || !SetServerUrl(url.get(), https ? "https" : "ftp", server.Host, server.Port, "/")) return {};
  std::string found;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_CURLU, url.get());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (!https) curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  // No key hashes to this: the handshake ends in a refusal, before any
  // command or request is sent.
  curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &CollectKeyHash);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &found);
  const std::int64_t still = 0;
  RunCurlTransfer(h, still);
  return found;
}

std::string PinnedFingerprint(const std::string& file, const std::string& host, int port) {
  if (file.empty()) return {};
  const std::string key = ServerKey(host, port) + " ";
  for (const std::string& line : ReadTrustLines(file))
    if (line.compare(0, key.size(), key) == 0) return Trimmed(line.substr(key.size()));
  return {};
}

bool PinFingerprint(const std::string& file, const std::string& host, int port, const std::string& fingerprint,
                    int& error) {
  const std::string key = ServerKey(host, port) + " ";
  std::vector<std::string> lines;
  for (std::string& line : ReadTrustLines(file))
    if (line.compare(0, key.size(), key) != 0) lines.push_back(std::move(line));
  lines.push_back(key + fingerprint);
  return WriteTrustLines(file, lines, error);
}

}  // namespace arkwell::remote
