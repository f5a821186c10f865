/*
 * Talks to S3-compatible storage over one reused libcurl handle. Each operation calls Prepare to
 * reset the handle, build the path-style URL and attach the payload-hash header, then sets its own
 * options and calls Perform. Perform runs the transfer and turns the curl code, the HTTP status
 * and any XML error body into a TStep. The status line, ETag and body of the last answer live in
 * members that Prepare clears, so they must be read before the next Prepare. Uploads go through
 * StartMultipart, one PUT per part and CompleteMultipart, with the upload id and the confirmed
 * part ETags kept between calls so that a retry can resume.
 */
#include "remote/s3_client.h"

#include <sodium.h>
#include <strings.h>

#include <algorithm>
#include <utility>

#include "remote/curl_transfer_loop.h"
#include "remote/download_stream.h"
#include "remote/stat_without_body.h"
#include "remote/remote_text.h"
#include "remote/tls_trust.h"
#include "remote/upload_stream.h"
#include "remote/xml_text.h"

namespace arkwell::remote {

namespace {

// The SHA-256 of an empty body, in hex.
constexpr const char* EmptyPayload = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Sent as the content hash for uploads, whose bodies are streamed from the file while they are
// sent rather than hashed first.
constexpr const char* UnsignedPayload = "UNSIGNED-PAYLOAD";

// Hashes the text with libsodium and writes each digest byte as two lower-case hex digits, high
// nibble first, so the 32 bytes give 64 characters; CompleteMultipart signs its XML body with it.
std::string Sha256Hex(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  static const char Hex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : digest) {
    hex += Hex[byte >> 4];
    hex += Hex[byte & 0x0F];
  }
  return hex;
}

// Only the first matching element counts; an absent element gives an empty string, which callers
// read as "not there".
std::string FirstText(const std::string& xml, const std::string& name) {
  const std::vector<std::string> texts = XmlElementTexts(xml, name);
  return texts.empty() ? std::string() : texts.front();
}

// libcurl write callback for the XML answers. It returns the full byte count even past the cap,
// because a smaller return would make libcurl abort the transfer with a write error.
size_t AppendBody(char* data, size_t size, size_t count, void* body) {
  auto* text = static_cast<std::string*>(body);
  // An answer in XML; nothing larger is kept.
  if (text->size() < 4 * 1024 * 1024) text->append(data, size * count);
  return size * count;
}

// Read callback that returns 0 at once, so the upload ends with an empty body; Copy uses it for a
// PUT that carries only headers.
size_t NoBody(char*, size_t, size_t, void*) { return 0; }

// Splits on '/' and drops empty pieces: "a//b/" gives {"a", "b"} and "" gives none. The loop runs
// while start <= size so that the piece after the last slash is taken.
std::vector<std::string> FolderParts(const std::string& folder) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    if (end > start) parts.push_back(folder.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Returned whenever Prepare yields nullptr: no handle, or the URL parser rejected the server's
// scheme, host or port.
const TStep BadHost{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};

}  // namespace

// The first folder part becomes Bucket, and the rest become Prefix with a slash after each, so
// "bkt/a/b" gives Bucket "bkt" and Prefix "a/b/". PartSize is raised to at least 5 MiB and
// MaxParts to at least 1, so PartSizeFor never divides by zero.
TS3Client::TS3Client(TServer server, const std::string& folder, ITransferEvents& events,
                     std::int64_t multipartThreshold, std::int64_t partSize, std::int64_t maxParts)
    : Server(std::move(server)),
      Events(events),
      MultipartThreshold(multipartThreshold),
      PartSize(std::max<std::int64_t>(partSize, 5LL * 1024 * 1024)),
      MaxParts(std::max<std::int64_t>(maxParts, 1)) {
  const std::vector<std::string> parts = FolderParts(folder);
  if (!parts.empty()) Bucket = parts.front();
  for (size_t i = 1; i < parts.size(); ++i) Prefix += parts[i] + "/";
  // The region falls back to us-east-1 when unset; the string goes to CURLOPT_AWS_SIGV4 as
  // provider, provider, region and service.
  Signing = "aws:amz:" + (Server.Region.empty() ? std::string("us-east-1") : Server.Region) + ":s3";
}

TS3Client::~TS3Client() = default;

std::string TS3Client::BucketPath() const { return "/" + EscapePathPart(Bucket); }

// Prefix is split again so that each folder part is escaped on its own and the slashes between
// them stay literal; bucket "bkt", Prefix "a/b/" and name "x" give "/bkt/a/b/x".
std::string TS3Client::ObjectPath(const std::string& name) const {
  std::string path = BucketPath() + "/";
  for (const std::string& part : FolderParts(Prefix)) path += EscapePathPart(part) + "/";
  return path + EscapePathPart(name);
}

// Returns the configured handle, or nullptr when the handle or URL object cannot be made or the
// server URL is rejected. Each call clears the last answer's status line, ETag, body and error
// text, so nothing from an earlier request reaches Perform.
CURL* TS3Client::Prepare(const std::string& path, const std::string& query, const char* method,
                         const std::string& payloadHash) {
  if (Handle)
    curl_easy_reset(Handle.get());  // the connection stays open for the next request
  else
    Handle.reset(curl_easy_init());
  Url.reset(curl_url());
  Headers.reset();
  StatusLine.clear();
  ETag.clear();
  Body.clear();
  Error[0] = '\0';
  // The host goes through the URL parser; the path and the query, already
  // escaped, are joined to it as text: the parser would write their escapes
  // in lower case, and the signature's canonical form wants them in upper
  // case as sent.
  char* base = nullptr;
  if (!Handle || !Url || !SetServerUrl(Url.get(), Server.Tls ? "https" : "http", Server.Host, Server.Port, "/") ||
      curl_url_get(Url.get(), CURLUPART_URL, &base, 0) != CURLUE_OK)
    return nullptr;
  std::string address(base);
  curl_free(base);
  // The parser's URL ends in the root "/", which is cut off so the already-escaped path can be
  // appended as it stands.
  if (!address.empty() && address.back() == '/') address.pop_back();
  address += path;
  if (!query.empty()) address += "?" + query;
  CURL* h = Handle.get();
  // libcurl keeps its own copy of string options, so the local address may go out of scope after
  // this call.
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, Server.Tls ? "https" : "http");
  curl_easy_setopt(h, CURLOPT_USERNAME, Server.User.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, Server.Password.c_str());
  curl_easy_setopt(h, CURLOPT_AWS_SIGV4, Signing.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, Error.data());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  // Aborts a transfer that stays below 1 byte per second for 60 seconds, which catches a stalled
  // connection without capping how long a large transfer may take.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TS3Client::TakeHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &Body);
  // The hash is signed with the rest; the server checks the body against it.
  Headers.reset(curl_slist_append(nullptr, ("x-amz-content-sha256: " + payloadHash).c_str()));
  // The list is owned by Headers so it lives through the transfer; callers that add a header
  // append to it and set CURLOPT_HTTPHEADER again.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, Headers.get());
  if (Server.Tls) SetTlsTrust(h, Server);
  // With nullptr, libcurl keeps its default method: GET, PUT once CURLOPT_UPLOAD is set, or HEAD
  // with CURLOPT_NOBODY.
  if (method != nullptr) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
  return h;
}

// Header callback that keeps the last final status line and the ETag header. Each call gets one
// header line. The status test looks at the first digit after the version, so "HTTP/1.1 100
// Continue" is skipped and "HTTP/1.1 200 OK" is kept.
size_t TS3Client::TakeHeader(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<TS3Client*>(self);
  const std::string text(data, size * count);
  const size_t space = text.find(' ');
  // "100 Continue" says nothing of how the request ended.
  if (text.compare(0, 5, "HTTP/") == 0 && space != std::string::npos && text.compare(space + 1, 1, "1") != 0)
    client->StatusLine = Trimmed(text);
  else if (text.size() > 5 && ::strncasecmp(text.c_str(), "etag:", 5) == 0)
    client->ETag = Trimmed(text.substr(5));
  return size * count;
}

// Success needs curl OK, a 2xx status and no <Error> element in the body. The first success on
// this client marks it authenticated and reports the log-in once. Any other result becomes a TStep
// with Reply, Detail and an outcome, with the password removed from both texts.
TStep TS3Client::Perform(const std::int64_t& progress, bool began) {
  const CURLcode code = RunCurlTransfer(Handle.get(), progress);
  long status = 0;
  curl_easy_getinfo(Handle.get(), CURLINFO_RESPONSE_CODE, &status);
  // An answer of 200 may still carry an error (a copy or a completed
  // multipart upload that failed on the way).
  const bool errorBody = Body.find("<Error>") != std::string::npos;
  TStep step;
  if (code == CURLE_OK && status >= 200 && status < 300 && !errorBody) {
    if (!Authenticated) {
      Authenticated = true;
      Events.LoggedIn();
    }
    return step;
  }
  const std::string s3code = FirstText(Body, "Code");
  std::string reply = StatusLine;
  // With a status, an XML error with Code "AccessDenied" and Message "Access Denied" on a 403
  // gives "HTTP 403 AccessDenied Access Denied". Without a status, the stored status line is used
  // as it stands.
  if (status > 0) {
    reply = "HTTP " + std::to_string(status);
    if (!s3code.empty()) reply += " " + s3code;
    const std::string message = FirstText(Body, "Message");
    if (!message.empty()) reply += " " + message;
  }
  step.Reply = WithoutSecret(reply, Server.Password);
  std::string detail = Error.data();
  // libcurl's own error text comes first; without it, a curl failure is described by
  // curl_easy_strerror and an HTTP failure by the reply.
  if (detail.empty()) detail = code == CURLE_OK ? reply : curl_easy_strerror(code);
  step.Detail = WithoutSecret(detail, Server.Password);
  if (IsTlsRefusal(code)) {
    step.Outcome = TTransferOutcome::CertificateRefused;
    step.Fingerprint = TlsFingerprint(Server);
  } else if (code != CURLE_OK) {
    // A curl error after bytes moved means the transfer was cut short. Before that, it is a
    // refusal once some request on this client has succeeded, and a failure to connect otherwise.
    // Dropped is false when a callback aborted the transfer or the local read failed.
    step.Outcome = began ? TTransferOutcome::TransferCutShort
                         : (Authenticated ? TTransferOutcome::TransferRefused : TTransferOutcome::CannotConnect);
    step.Dropped = code != CURLE_ABORTED_BY_CALLBACK && code != CURLE_READ_ERROR;
  } else if (status == 401 || (status == 403 && (s3code == "InvalidAccessKeyId" || s3code == "SignatureDoesNotMatch"))) {
    step.Outcome = TTransferOutcome::LoginRefused;
  } else {
    // Lets callers give 404 its own meaning, as Enter does for a missing bucket.
    step.Missing = status == 404;
    step.Outcome = TTransferOutcome::TransferRefused;
  }
  return step;
}

// Checks the bucket and the credentials by listing at most one key under the prefix; a 404, for a
// bucket that does not exist, becomes FolderRefused.
TStep TS3Client::Enter() {
  if (Bucket.empty()) return TStep{TTransferOutcome::FolderRefused, false, false, "no bucket in the path", {}, {}};
  if (Prepare(BucketPath(), "list-type=2&max-keys=1&prefix=" + EscapePathPart(Prefix), nullptr, EmptyPayload) ==
      nullptr)
    return BadHost;
  // A constant zero progress counter for requests that carry no file data.
  const std::int64_t still = 0;
  TStep step = Perform(still, false);
  if (step.Missing) step.Outcome = TTransferOutcome::FolderRefused;
  if (step.Ok()) Events.FolderEntered();
  return step;
}

namespace {

// A part or an object whose transfer began and then failed: cut short,
// worth another try only when the connection broke.
void AfterUpload(TStep& step, TUploadStream& stream, std::int64_t end) {
  // Certificate and log-in failures keep their outcome. Any other failure after the stream began
  // is cut short, and it is marked not worth a retry when the local read failed.
  if (!step.Ok() && stream.Began() && step.Outcome != TTransferOutcome::CertificateRefused &&
      step.Outcome != TTransferOutcome::LoginRefused) {
    step.Dropped = step.Dropped && !stream.ReadFailed();
    step.Outcome = TTransferOutcome::TransferCutShort;
  }
  // A 2xx answer still fails when the stream did not reach `end`. For the third 5 MiB part, start
  // is 10 MiB and length 5 MiB, so end is 15 MiB.
  if (step.Ok() && (stream.ReadFailed() || stream.HandedOver() != end)) {
    step.Outcome = TTransferOutcome::TransferCutShort;
    step.Detail = "the file was not read to its end";
  }
}

}  // namespace

// Files at or below MultipartThreshold go as one PUT and `offset` is ignored. Above it, `offset`
// must equal what ResumeOffset reported, or the upload starts over.
TStep TS3Client::Store(const std::string& name, TUploadStream& stream, std::int64_t offset) {
  if (stream.Total() <= MultipartThreshold) return PutWhole(name, stream);
  return PutParts(name, stream, offset);
}

// Restart(0) rewinds the stream before the single PUT; ReportProgress runs after the transfer only
// when the stream began.
TStep TS3Client::PutWhole(const std::string& name, TUploadStream& stream) {
  CURL* h = Prepare(ObjectPath(name), "", nullptr, UnsignedPayload);
  if (h == nullptr) return BadHost;
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(stream.Total()));
  stream.Attach(h);
  if (!stream.Restart(0)) return TStep{TTransferOutcome::LocalFileError, false, false, "seek failed", {}, {}};
  TStep step = Perform(stream.Position(), false);
  if (stream.Began()) stream.ReportProgress();
  AfterUpload(step, stream, stream.Total());
  return step;
}

// A POST to "?uploads=" opens the upload, and the answer's UploadId names it in every later part.
// An answer without an id is a refusal, and ResumeOffset then reports 0.
TStep TS3Client::StartMultipart(const std::string& name) {
  CURL* h = Prepare(ObjectPath(name), "uploads=", "POST", EmptyPayload);
  if (h == nullptr) return BadHost;
  // An empty POSTFIELDS with size 0 makes libcurl send the POST without a read callback.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  const std::int64_t still = 0;
  TStep step = Perform(still, false);
  if (!step.Ok()) return step;
  UploadId = FirstText(Body, "UploadId");
  UploadKey = Prefix + name;
  PartTags.clear();
  if (UploadId.empty()) return TStep{TTransferOutcome::TransferRefused, false, false, "no upload id in the answer", {}, {}};
  return step;
}

// PartSize is kept when the parts fit within MaxParts. Otherwise the smallest size that fits is
// used, rounded up to whole MiB. With 5 MiB and 10000 parts, a 100 GiB file would need 20480
// parts; ceil(107374182400 / 10000) = 10737419 rounds up to 11 MiB, giving 9310 parts.
std::int64_t TS3Client::PartSizeFor(std::int64_t total) const {
  if ((total + PartSize - 1) / PartSize <= MaxParts) return PartSize;
  constexpr std::int64_t MiB = 1024 * 1024;
  const std::int64_t least = (total + MaxParts - 1) / MaxParts;
  return (least + MiB - 1) / MiB * MiB;
}

// Resumes only when the stored upload is for this object, uses the same part size, and `offset`
// equals the bytes already confirmed. Otherwise the old upload is aborted and a new one is
// started. For example, 3 confirmed 8 MiB parts give done = 24 MiB, and an offset of 24 MiB goes
// on with part 4.
TStep TS3Client::PutParts(const std::string& name, TUploadStream& stream, std::int64_t offset) {
  const std::int64_t total = stream.Total();
  const std::int64_t partSize = PartSizeFor(total);
  const auto done = static_cast<std::int64_t>(PartTags.size()) * UploadPartSize;
  if (UploadId.empty() || UploadKey != Prefix + name || UploadPartSize != partSize || offset != done) {
    Abandon(name);
    TStep step = StartMultipart(name);
    if (!step.Ok()) return step;
    // Recorded only once the new upload exists; ResumeOffset and the next call's check both depend
    // on it.
    UploadPartSize = partSize;
  }
  // Part numbers on the wire start at 1, and the last part is shorter: 12 MiB in 5 MiB parts goes
  // as 5, 5 and 2 MiB.
  for (auto index = static_cast<std::int64_t>(PartTags.size()); index * partSize < total; ++index) {
    const std::int64_t start = index * partSize;
    const std::int64_t length = std::min(partSize, total - start);
    // Names in order: partNumber before uploadId.
    CURL* h = Prepare(ObjectPath(name),
                      "partNumber=" + std::to_string(index + 1) + "&uploadId=" + EscapePathPart(UploadId), nullptr,
                      UnsignedPayload);
    if (h == nullptr) return BadHost;
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
    stream.Attach(h);
    if (!stream.Restart(start, length))
      return TStep{TTransferOutcome::LocalFileError, false, false, "seek failed", {}, {}};
    TStep step = Perform(stream.Position(), false);
    if (stream.Began()) stream.ReportProgress();
    AfterUpload(step, stream, start + length);
    if (!step.Ok()) return step;
    // Each part's ETag from its answer header is needed to complete the upload; it is recorded at
    // once, so a later failure resumes after this part.
    if (ETag.empty()) return TStep{TTransferOutcome::TransferRefused, false, false, "no ETag for a part", {}, {}};
    PartTags.push_back(ETag);
  }
  return CompleteMultipart(name);
}

// Lists every confirmed part with its number and ETag, escaping &, < and > for the XML; this body
// is in memory, so it is hashed and signed. The upload state is cleared only on success, so a
// failed completion keeps the recorded parts for a retry.
TStep TS3Client::CompleteMultipart(const std::string& name) {
  std::string request = "<CompleteMultipartUpload>";
  for (size_t i = 0; i < PartTags.size(); ++i) {
    std::string tag;
    for (const char c : PartTags[i]) {
      if (c == '&') tag += "&amp;";
      else if (c == '<') tag += "&lt;";
      else if (c == '>') tag += "&gt;";
      else tag += c;
    }
    request += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" + tag + "</ETag></Part>";
  }
  request += "</CompleteMultipartUpload>";
  CURL* h = Prepare(ObjectPath(name), "uploadId=" + EscapePathPart(UploadId), "POST", Sha256Hex(request));
  if (h == nullptr) return BadHost;
  // Content-Type is added to the list Prepare made, and the list is set again so the handle sends
  // the extended one.
  Headers.reset(curl_slist_append(Headers.release(), "Content-Type: application/xml"));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, Headers.get());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
  // libcurl copies the body here, so the local request string may go out of scope before the
  // transfer runs.
  curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, request.c_str());
  const std::int64_t still = 0;
  TStep step = Perform(still, false);
  if (step.Ok()) {
    UploadId.clear();
    UploadKey.clear();
    PartTags.clear();
  }
  return step;
}

// The bytes confirmed for this object's unfinished upload, as the count of part ETags times their
// part size; 0 when there is no upload or it belongs to another object.
std::int64_t TS3Client::ResumeOffset(const std::string& name) {
  if (UploadId.empty() || UploadKey != Prefix + name) return 0;
  return static_cast<std::int64_t>(PartTags.size()) * UploadPartSize;
}

// Aborts with a DELETE on the upload id and ignores the answer; the local state is cleared in
// every case, so the next upload starts fresh.
void TS3Client::Abandon(const std::string& name) {
  if (UploadId.empty() || UploadKey != Prefix + name) return;
  // The parts the server holds are dropped with the upload.
  if (Prepare(ObjectPath(name), "uploadId=" + EscapePathPart(UploadId), "DELETE", EmptyPayload) != nullptr) {
    const std::int64_t still = 0;
    Perform(still, false);
  }
  UploadId.clear();
  UploadKey.clear();
  PartTags.clear();
}

// StatWithoutBody turns this into a HEAD request; the lambda runs Perform so that failures are
// classified as for any other request.
TStep TS3Client::Stat(const std::string& name, TRemoteEntry& entry) {
  CURL* h = Prepare(ObjectPath(name), "", nullptr, EmptyPayload);
  if (h == nullptr) return BadHost;
  return StatWithoutBody(h, name, entry, [this] {
    const std::int64_t still = 0;
    return Perform(still, false);
  });
}

// A PUT with the x-amz-copy-source header and an empty body has the server copy the object itself;
// the source is given in the same escaped "/bucket/..." form as the target.
TStep TS3Client::Copy(const std::string& from, const std::string& to) {
  CURL* h = Prepare(ObjectPath(to), "", nullptr, EmptyPayload);
  if (h == nullptr) return BadHost;
  Headers.reset(curl_slist_append(Headers.release(), ("x-amz-copy-source: " + ObjectPath(from)).c_str()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, Headers.get());
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(0));
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &NoBody);
  const std::int64_t still = 0;
  return Perform(still, false);
}

// Copy, then delete. If the delete fails, the object exists under both names and the delete's
// failure is returned.
TStep TS3Client::Rename(const std::string& from, const std::string& to) {
  TStep step = Copy(from, to);
  return step.Ok() ? Remove(from) : step;
}

TStep TS3Client::Remove(const std::string& name) {
  if (Prepare(ObjectPath(name), "", "DELETE", EmptyPayload) == nullptr) return BadHost;
  const std::int64_t still = 0;
  return Perform(still, false);
}

// Requests pages until IsTruncated is not "true" or no continuation token comes back. names is
// cleared first, so a failure returns with the names of the pages already read.
TStep TS3Client::List(std::vector<std::string>& names) {
  names.clear();
  std::string token;
  for (;;) {
    // Names in order: continuation-token, list-type, prefix.
    const std::string query = (token.empty() ? std::string() : "continuation-token=" + EscapePathPart(token) + "&") +
                              "list-type=2&prefix=" + EscapePathPart(Prefix);
    if (Prepare(BucketPath(), query, nullptr, EmptyPayload) == nullptr) return BadHost;
    const std::int64_t still = 0;
    const TStep step = Perform(still, false);
    if (!step.Ok()) return step;
    for (const std::string& key : XmlElementTexts(Body, "Key")) {
      if (key.compare(0, Prefix.size(), Prefix) != 0) continue;
      // The key without the prefix: with Prefix "a/", key "a/x" gives "x", while "a/b/y" gives a
      // name with a slash, which is skipped.
      const std::string name = key.substr(Prefix.size());
      // Objects "below" the prefix's folder are not in it.
      if (!name.empty() && name.find('/') == std::string::npos) names.push_back(name);
    }
    token = FirstText(Body, "NextContinuationToken");
    if (FirstText(Body, "IsTruncated") != "true" || token.empty()) return step;
  }
}

// Body bytes go to the download stream instead of Body, so Perform's <Error> check sees an empty
// body. Received() is read before the request runs, so `began` is true when an earlier attempt
// already delivered bytes.
TStep TS3Client::Fetch(const std::string& name, TDownloadStream& stream) {
  CURL* h = Prepare(ObjectPath(name), "", nullptr, EmptyPayload);
  if (h == nullptr) return BadHost;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TDownloadStream::Take);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &stream);
  const std::int64_t still = 0;
  return Perform(still, stream.Received() > 0);
}

}  // namespace arkwell::remote
