/*
 * Checks SFTP host keys against the user's known-hosts file and the program's own trust file, and
 * can fetch or record keys. SetHostKeyCheck points libcurl's key callback at a THostKeyCheck.
 * CheckKey records the offered key there and accepts it when either file knows it; otherwise it
 * rejects the key as changed or unknown. FetchHostKey connects with FetchOnly set, only to capture
 * the key. TrustHostKey rewrites the own file in OpenSSH's host-pattern form.
 */
#include "remote/host_keys.h"

#include <sodium.h>

#include <sstream>

#include "remote/curl_handles.h"
#include "remote/curl_transfer_loop.h"
#include "remote/remote_text.h"
#include "remote/trust_file.h"

namespace arkwell::remote {

namespace {

std::string Base64(const unsigned char* bytes, size_t size, int variant) {
  std::string text(sodium_base64_encoded_len(size, variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, variant);
  // The buffer length includes the terminator; shrinking to the C-string length drops it.
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

// The type name at the start of a key blob (a length and a string).
std::string BlobType(const std::string& blob) {
  if (blob.size() < 4) return {};
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(blob[i]); };
  // The length is a big-endian 32-bit prefix. Bytes 00 00 00 07 give 7, and the type is the 7
  // bytes after the prefix. A length beyond the blob gives an empty type.
  const size_t length = (size_t{byte(0)} << 24) | (size_t{byte(1)} << 16) | (size_t{byte(2)} << 8) | byte(3);
  if (length > blob.size() - 4) return {};
  return blob.substr(4, length);
}

// The host pattern OpenSSH writes for a server.
std::string HostPattern(const TServer& server) {
  // A port other than 22 takes the bracketed form, so host h on port 2222 becomes [h]:2222.
  return server.Port == 22 ? server.Host : "[" + server.Host + "]:" + std::to_string(server.Port);
}

int CheckKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* data) {
  auto* check = static_cast<THostKeyCheck*>(data);
  THostKey key;
  key.Blob = found->len > 0 ? std::string(found->key, found->len) : std::string();
  key.Type = BlobType(key.Blob);
  check->Key = key;
  // In fetch mode the key is only captured, and the rejection ends the connection.
  if (check->FetchOnly) return CURLKHSTAT_REJECT;
  const THostKeyStatus own = OwnHostKeyStatus(*check->Server, key);
  // Either source is enough: a match in the user's known-hosts file, or an entry in the own trust
  // file.
  if (match == CURLKHMATCH_OK || own == THostKeyStatus::Known) {
    check->Status = THostKeyStatus::Known;
    return CURLKHSTAT_FINE;
  }
  // Nothing is trusted silently, and a key that differs from the one known
  // for the server is refused as changed.
  check->Status =
      match == CURLKHMATCH_MISMATCH || own == THostKeyStatus::Changed ? THostKeyStatus::Changed : THostKeyStatus::Unknown;
  return CURLKHSTAT_REJECT;
}

}  // namespace

// Computes the SHA-256 of the raw blob and writes it in unpadded standard Base64 after "SHA256:".
// The result is empty when libsodium cannot start.
std::string THostKey::Fingerprint() const {
  if (sodium_init() < 0) return {};
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(Blob.data()), Blob.size());
  return "SHA256:" + Base64(digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
}

std::string THostKey::KnownHostsKey() const {
  return Type + " " +
         Base64(reinterpret_cast<const unsigned char*>(Blob.data()), Blob.size(), sodium_base64_VARIANT_ORIGINAL);
}

THostKeyStatus OwnHostKeyStatus(const TServer& server, const THostKey& key) {
  // Without an own file or an offered key, nothing can count as known.
  if (server.OwnKnownHosts.empty() || key.Blob.empty()) return THostKeyStatus::Unknown;
  const std::string pattern = HostPattern(server);
  const std::string wanted = key.KnownHostsKey();
  bool other = false;
  for (const std::string& line : ReadTrustLines(server.OwnKnownHosts)) {
    std::istringstream fields(line);
    std::string hosts, type, base64;
    // Skips lines with fewer than three fields, and comment lines.
    if (!(fields >> hosts >> type >> base64) || hosts.front() == '#') continue;
    bool named = false;
    std::istringstream names(hosts);
    // The host field may list several comma-separated names; one equal to the pattern is enough.
    for (std::string name; std::getline(names, name, ',');) named = named || name == pattern;
    if (!named || type != key.Type) continue;
    // Only entries for the same host and key type are compared. One with other key data marks the
    // key as changed, unless another entry matches exactly.
    if (type + " " + base64 == wanted) return THostKeyStatus::Known;
    other = true;
  }
  return other ? THostKeyStatus::Changed : THostKeyStatus::Unknown;
}

bool IsKnownHostKey(const TServer& server, const THostKey& key) {
  return OwnHostKeyStatus(server, key) == THostKeyStatus::Known;
}

bool TrustHostKey(const TServer& server, const THostKey& key, int& error) {
  std::vector<std::string> lines = ReadTrustLines(server.OwnKnownHosts);
  const std::string pattern = HostPattern(server);
  // A changed key replaces the one of the same type known for the server.
  std::vector<std::string> kept;
  for (std::string& line : lines) {
    std::istringstream fields(line);
    std::string hosts, type;
    fields >> hosts >> type;
    // Drops each entry whose host field is exactly the pattern and whose key type matches, so the
    // appended line replaces it. An entry that lists the host among other names stays.
    if (hosts == pattern && type == key.Type) continue;
    kept.push_back(std::move(line));
  }
  kept.push_back(pattern + " " + key.KnownHostsKey());
  return WriteTrustLines(server.OwnKnownHosts, kept, error);
}

void SetHostKeyCheck(CURL* h, THostKeyCheck& check) {
  // Status starts as Known and is lowered only by CheckKey.
  check.Status = THostKeyStatus::Known;
  // libcurl calls the key function only with a known-hosts file set; the
  // user's file may be missing, which libcurl takes as empty.
  const std::string& user = check.Server->UserKnownHosts;
  curl_easy_setopt(h, CURLOPT_SSH_KNOWNHOSTS, user.empty() ? "/dev/null" : user.c_str());
  curl_easy_setopt(h, CURLOPT_SSH_KEYFUNCTION, &CheckKey);
  curl_easy_setopt(h, CURLOPT_SSH_KEYDATA, &check);
}

THostKey FetchHostKey(const TServer& server) {
  TCurlEasy curl(curl_easy_init());
  TCurlUrl url(curl_url());
  // Any setup failure returns an empty key.
  if (!curl || !url || !SetServerUrl(url.get(), "sftp", server.Host, server.Port, "/")) return {};
  THostKeyCheck check;
  check.Server = &server;
  check.FetchOnly = true;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_CURLU, url.get());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  SetHostKeyCheck(h, check);
  const std::int64_t still = 0;
  // The result is not used. CheckKey rejects every key in fetch mode, and the key offered, if any,
  // is already in check.Key. An empty key means none arrived.
  RunCurlTransfer(h, still);
  return check.Key;
}

}  // namespace arkwell::remote
