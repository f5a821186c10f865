/*
 * Speaks WebDAV through one reused libcurl easy handle: Prepare resets it, rebuilds the URL from
 * the server and folder parts, and installs callbacks that keep the last final status line and the
 * reply body; Perform runs the request and turns the curl code and HTTP status into a TStep. Enter
 * walks the folder levels with PROPFIND and makes each one that answers 404 with MKCOL, Store PUTs
 * the whole file from its first byte, and Stat, Rename, Remove, List and Fetch each make one
 * request. The first 2xx answer raises LoggedIn, once per client.
 */
#include "remote/webdav_client.h"

#include <cctype>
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

size_t KeepStatusLine(char* data, size_t size, size_t count, void* line) {
  const std::string text(data, size * count);
  // "100 Continue" and the like say nothing of how the request ended.
  const size_t space = text.find(' ');
  // Only a line starting "HTTP/" whose status does not begin with 1 replaces the kept one, so
  // "HTTP/1.1 100 Continue" followed by "HTTP/1.1 201 Created" leaves the 201; ordinary header
  // lines are passed over.
  if (text.compare(0, 5, "HTTP/") == 0 && space != std::string::npos && text.compare(space + 1, 1, "1") != 0)
    *static_cast<std::string*>(line) = Trimmed(text);
  // Returning less than the full length would make libcurl fail the transfer.
  return size * count;
}

size_t AppendBody(char* data, size_t size, size_t count, void* body) {
  auto* text = static_cast<std::string*>(body);
  // An error page or a listing; nothing larger is kept.
  if (text->size() < 4 * 1024 * 1024) text->append(data, size * count);
  return size * count;
}

// Empty parts are dropped: "/a//b/" gives {"a", "b"}, and "" or "/" gives none.
std::vector<std::string> SplitFolder(const std::string& folder) {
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

std::string PercentDecoded(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a '%' followed by two hex digits is decoded: "a%20b" gives "a b", while "100%" and
    // "%zz" stay as they are.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      plain += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

}  // namespace

TWebDavClient::TWebDavClient(TServer server, std::string folder, ITransferEvents& events)
    : Server(std::move(server)), FolderParts(SplitFolder(folder)), Events(events) {}

// Each part is escaped on its own and joined with '/'; `depth` keeps only the first parts, so with
// parts {"a", "b"} and depth 1 the path is "/a/" followed by the escaped name, which lets Enter
// probe one level at a time.
std::string TWebDavClient::UrlPath(const std::string& name, size_t depth) const {
  std::string path = "/";
  for (size_t i = 0; i < FolderParts.size() && i < depth; ++i) path += EscapePathPart(FolderParts[i]) + "/";
  return path + EscapePathPart(name);
}

CURL* TWebDavClient::Prepare(const std::string& path, const char* method) {
  // Every option and callback below is set again because the reset clears those of the previous
  // request.
  if (Handle)
    curl_easy_reset(Handle.get());  // the connection stays open for the next request
  else
    Handle.reset(curl_easy_init());
  Url.reset(curl_url());
  Headers.reset();
  StatusLine.clear();
  Body.clear();
  // Cleared so that Perform never reports a message left over from an earlier request.
  Error[0] = '\0';
  // A null return, from a handle or URL that cannot be made or a host SetServerUrl refuses, is
  // reported by every caller as CannotConnect.
  if (!Handle || !Url || !SetServerUrl(Url.get(), Server.Tls ? "https" : "http", Server.Host, Server.Port, path))
    return nullptr;
  CURL* h = Handle.get();
  curl_easy_setopt(h, CURLOPT_CURLU, Url.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, Server.Tls ? "https" : "http");
  curl_easy_setopt(h, CURLOPT_USERNAME, Server.User.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, Server.Password.c_str());
  // Digest when the server offers it, else Basic.
  curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, Error.data());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  // A transfer below 1 byte per second for 60 seconds is ended; Perform reports that as a dropped
  // connection.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &KeepStatusLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &StatusLine);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &Body);
  if (Server.Tls) SetTlsTrust(h, Server);
  if (method != nullptr) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
  return h;
}

long TWebDavClient::Status() const {
  long status = 0;
  // 0 when there is no handle or no response arrived.
  if (Handle) curl_easy_getinfo(Handle.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

TStep TWebDavClient::Perform(const std::int64_t& progress, bool began) {
  const CURLcode code = RunCurlTransfer(Handle.get(), progress);
  TStep step;
  const long status = Status();
  // Success needs both a clean curl code and a 2xx status; a 4xx answer with CURLE_OK still falls
  // through to the cases below.
  if (code == CURLE_OK && status >= 200 && status < 300) {
    if (!Authenticated) {
      Authenticated = true;
      Events.LoggedIn();
    }
    return step;
  }
  // The password is stripped from both the server's and the library's words before they reach the
  // step.
  step.Reply = WithoutSecret(StatusLine, Server.Password);
  std::string detail = Error.data();
  // With no library message, an HTTP refusal is described by its status line and a curl failure by
  // libcurl's generic text.
  if (detail.empty()) detail = code == CURLE_OK ? StatusLine : curl_easy_strerror(code);
  step.Detail = WithoutSecret(detail, Server.Password);
  if (IsTlsRefusal(code)) {
    step.Outcome = TTransferOutcome::CertificateRefused;
    // Learnt over a new connection, so the user can be shown the key to pin.
    step.Fingerprint = TlsFingerprint(Server);
  } else if (code != CURLE_OK) {
    // Which stage failed decides the outcome: bytes already sent give cut short, an earlier 2xx
    // answer gives refused, otherwise nothing ever succeeded and it counts as no connection.
    step.Outcome = began ? TTransferOutcome::TransferCutShort
                         : (Authenticated ? TTransferOutcome::TransferRefused : TTransferOutcome::CannotConnect);
    // A stop by a callback or a failed local read is not worth a retry; timeouts and broken
    // connections are.
    step.Dropped = code != CURLE_ABORTED_BY_CALLBACK && code != CURLE_READ_ERROR;
  } else if (status == 401) {
    step.Outcome = TTransferOutcome::LoginRefused;
  } else {
    // A 404 is marked Missing so Enter can tell an absent folder level from a refusal; e.g. a PUT
    // answered 507 after log-in gives TransferRefused.
    step.Missing = status == 404;
    step.Outcome = TTransferOutcome::TransferRefused;
  }
  return step;
}

TStep TWebDavClient::Enter() {
  // A zero progress counter for requests that carry no file.
  const std::int64_t still = 0;
  // The folder is there, or each missing level is made.
  for (size_t depth = 1; depth <= FolderParts.size(); ++depth) {
    // Depth 0 asks about the collection itself only; for "a/b" with neither present this sends
    // PROPFIND /a/, MKCOL /a/, PROPFIND /a/b/, MKCOL /a/b/.
    CURL* h = Prepare(UrlPath("", depth), "PROPFIND");
    if (h == nullptr) return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
    Headers.reset(curl_slist_append(nullptr, "Depth: 0"));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, Headers.get());
    TStep step = Perform(still, false);
    if (step.Ok()) continue;
    // Any failure other than 404 ends the walk with Perform's outcome.
    if (!step.Missing) return step;
    h = Prepare(UrlPath("", depth), "MKCOL");
    step = Perform(still, false);
    if (!step.Ok()) {
      // A refused MKCOL is reported as the folder being refused; other outcomes are kept.
      if (step.Outcome == TTransferOutcome::TransferRefused) step.Outcome = TTransferOutcome::FolderRefused;
      return step;
    }
  }
  // With no folder parts the loop sends nothing, so the root is probed once to confirm the server
  // and the log-in.
  if (FolderParts.empty()) {
    CURL* h = Prepare("/", "PROPFIND");
    if (h == nullptr) return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
    Headers.reset(curl_slist_append(nullptr, "Depth: 0"));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, Headers.get());
    const TStep step = Perform(still, false);
    if (!step.Ok()) return step;
  }
  Events.FolderEntered();
  return {};
}

TStep TWebDavClient::Store(const std::string& name, TUploadStream& stream, std::int64_t) {
  CURL* h = Prepare(UrlPath(name), nullptr);
  if (h == nullptr) return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(stream.Total()));
  stream.Attach(h);
  // The offset argument is ignored and ResumeOffset is always 0: every attempt PUTs the whole file
  // from byte 0 with its full size declared.
  if (!stream.Restart(0)) return TStep{TTransferOutcome::LocalFileError, false, false, "seek failed", {}, {}};
  TStep step = Perform(stream.Position(), false);
  // Reports the blocks handed over since the last read callback, the final short one included.
  if (stream.Began()) stream.ReportProgress();
  // Once the body began, any failure but a certificate or log-in refusal is reported as cut short.
  if (!step.Ok() && stream.Began() && step.Outcome != TTransferOutcome::CertificateRefused &&
      step.Outcome != TTransferOutcome::LoginRefused) {
    // A connection that broke is worth another try; a server that answered
    // with a refusal is not.
    step.Dropped = step.Dropped && !stream.ReadFailed();
    step.Outcome = TTransferOutcome::TransferCutShort;
  }
  // A 2xx answer is not enough on its own: the stream must have read without failure and libcurl
  // must have taken every byte, so a 10000-byte file with only 8192 handed over is cut short.
  if (step.Ok() && (stream.ReadFailed() || stream.HandedOver() != stream.Total())) {
    step.Outcome = TTransferOutcome::TransferCutShort;
    step.Detail = "the file was not read to its end";
  }
  return step;
}

TStep TWebDavClient::Stat(const std::string& name, TRemoteEntry& entry) {
  CURL* h = Prepare(UrlPath(name), nullptr);
  if (h == nullptr) return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
  // The prepared request is handed to StatWithoutBody with a lambda that runs it through Perform
  // at zero progress.
  return StatWithoutBody(h, name, entry, [this] {
    const std::int64_t still = 0;
    return Perform(still, false);
  });
}

TStep TWebDavClient::Rename(const std::string& from, const std::string& to) {
  TCurlUrl target(curl_url());
  char* destination = nullptr;
  // The Destination header needs a full URL, so it is built with the same scheme, host and port as
  // the request and read back as one escaped string, released with curl_free.
  if (!target || !SetServerUrl(target.get(), Server.Tls ? "https" : "http", Server.Host, Server.Port, UrlPath(to)) ||
      curl_url_get(target.get(), CURLUPART_URL, &destination, 0) != CURLUE_OK)
    return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
  const std::string header = std::string("Destination: ") + destination;
  curl_free(destination);
  CURL* h = Prepare(UrlPath(from), "MOVE");
  if (h == nullptr) return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
  Headers.reset(curl_slist_append(nullptr, header.c_str()));
  // release hands the list to curl_slist_append, whose returned head is owned again; Overwrite: T
  // asks the server to replace an existing file at the destination.
  Headers.reset(curl_slist_append(Headers.release(), "Overwrite: T"));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, Headers.get());
  const std::int64_t still = 0;
  return Perform(still, false);
}

TStep TWebDavClient::Remove(const std::string& name) {
  if (Prepare(UrlPath(name), "DELETE") == nullptr)
    return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
  const std::int64_t still = 0;
  return Perform(still, false);
}

TStep TWebDavClient::List(std::vector<std::string>& names) {
  CURL* h = Prepare(UrlPath(""), "PROPFIND");
  if (h == nullptr) return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
  static const char Request[] =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><propfind xmlns=\"DAV:\"><prop><resourcetype/></prop></propfind>";
  Headers.reset(curl_slist_append(nullptr, "Depth: 1"));
  Headers.reset(curl_slist_append(Headers.release(), "Content-Type: application/xml"));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, Headers.get());
  // POSTFIELDS supplies the XML body while CUSTOMREQUEST keeps the method PROPFIND; Depth 1 covers
  // the folder and its direct members.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, Request);
  const std::int64_t still = 0;
  const TStep step = Perform(still, false);
  if (!step.Ok()) return step;
  // Cleared only after success, so a failed listing leaves the caller's names untouched.
  names.clear();
  for (const std::string& href : XmlElementTexts(Body, "href")) {
    // Each href is decoded and cut after its last '/': "/dav/backup/a%20b.zip" gives "a b.zip".
    std::string path = PercentDecoded(href);
    if (!path.empty() && path.back() == '/') continue;  // the folder itself and subfolders
    const size_t slash = path.find_last_of('/');
    names.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
  }
  return step;
}

TStep TWebDavClient::Fetch(const std::string& name, TDownloadStream& stream) {
  CURL* h = Prepare(UrlPath(name), nullptr);
  if (h == nullptr) return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TDownloadStream::Take);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &stream);
  const std::int64_t still = 0;
  // `began` is taken before the request runs, from bytes the stream already held, and the body
  // goes to the stream rather than Body.
  return Perform(still, stream.Received() > 0);
}

}  // namespace arkwell::remote
