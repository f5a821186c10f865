/*
 * Carries out single file operations in one remote folder through a reused libcurl easy handle.
 * Each operation calls Prepare, then adds its own options, runs the transfer through
 * RunCurlTransfer and turns the code into a TStep with Finish. Prepare resets or creates the
 * handle, builds the URL for the name, and sets the credentials, time limits and discarding
 * callbacks. Disconnect drops the handle together with its connection.
 */
#include "remote/curl_folder_client.h"

#include <algorithm>
#include <utility>

#include "remote/curl_transfer_loop.h"
#include "remote/download_stream.h"
#include "remote/remote_text.h"
#include "remote/stat_without_body.h"
#include "remote/upload_stream.h"

namespace arkwell::remote {

namespace {

// Takes every byte and drops it, so body or header output never goes to libcurl's default writer,
// which prints to stdout.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// Collects a listing into the std::string given as user data; returning the full count tells
// libcurl every byte was taken.
size_t AppendText(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

}  // namespace

TCurlFolderClient::TCurlFolderClient(TServer server, std::string folder, ITransferEvents& events)
    : Server(std::move(server)), Folder(std::move(folder)), Events(events) {}

// Returns null when the handle or URL cannot be made or SetServerUrl rejects the host or path;
// each caller reports that as CannotConnect. Url and Error stay members because the handle refers
// to them during the transfer, and Error is cleared so Finish sees only this run's message.
CURL* TCurlFolderClient::Prepare(const std::string& name) {
  if (Handle)
    curl_easy_reset(Handle.get());  // the connection stays open for the next operation
  else
    Handle.reset(curl_easy_init());
  Url.reset(curl_url());
  Quote.reset();
  Error[0] = '\0';
  if (!Handle || !Url || !SetServerUrl(Url.get(), Scheme(), Server.Host, Server.Port, UrlPath(name))) return nullptr;
  CURL* h = Handle.get();
  curl_easy_setopt(h, CURLOPT_CURLU, Url.get());
  curl_easy_setopt(h, CURLOPT_USERNAME, Server.User.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, Server.Password.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, Error.data());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Time limits so a silent server cannot hold the program for ever.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  // What an operation without a body prints (FTP's made-up headers) goes nowhere.
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Discard);
  SetProtocolOptions(h);
  return h;
}

CURLcode TCurlFolderClient::Run(const std::int64_t& progress) { return RunCurlTransfer(Handle.get(), progress); }

// began lets Classify tell a failure after data moved from one before. Example: a timeout with an
// empty Error buffer gives curl_easy_strerror's text, with Classify's reply appended in
// parentheses when it gave one; both texts then go through WithoutSecret with the password.
TStep TCurlFolderClient::Finish(CURLcode code, bool began) {
  if (code == CURLE_OK) return {};
  TStep step = Classify(code, began);
  std::string detail = Error.data();
  if (detail.empty()) detail = curl_easy_strerror(code);
  if (!step.Reply.empty()) detail += " (" + step.Reply + ")";
  step.Detail = WithoutSecret(detail, Server.Password);
  step.Reply = WithoutSecret(step.Reply, Server.Password);
  return step;
}

TStep TCurlFolderClient::Store(const std::string& name, TUploadStream& stream, std::int64_t offset) {
  CURL* h = Prepare(name);
  if (h == nullptr) return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  // A positive offset appends, and only the remainder is announced. Example: Total 1000 and offset
  // 400 give an upload size of 600, with the stream restarted at 400.
  curl_easy_setopt(h, CURLOPT_APPEND, offset > 0 ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(stream.Total() - offset));
  stream.Attach(h, HandOverBytes());
  if (!stream.Restart(offset)) return TStep{TTransferOutcome::LocalFileError, false, false, "seek failed", {}, {}};
  const CURLcode code = Run(stream.Position());
  // libcurl does not ask again once it has the whole file: the last blocks
  // are reported here.
  if (stream.Began()) stream.ReportProgress();
  TStep step = Finish(code, stream.Began());
  // A transfer libcurl reports as good still counts as cut short when the stream's read failed or
  // it handed over a byte count other than Total.
  if (step.Ok() && (stream.ReadFailed() || stream.HandedOver() != stream.Total())) {
    step.Outcome = TTransferOutcome::TransferCutShort;
    step.Detail = "the file was not read to its end";
  }
  if (stream.ReadFailed()) step.Dropped = false;
  return step;
}

TStep TCurlFolderClient::Stat(const std::string& name, TRemoteEntry& entry) {
  CURL* h = Prepare(name);
  if (h == nullptr) return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
  // The lambda runs the prepared handle with a progress value fixed at zero.
  return StatWithoutBody(h, name, entry, [this] {
    const std::int64_t still = 0;
    return Finish(Run(still), false);
  });
}

TStep TCurlFolderClient::Rename(const std::string& from, const std::string& to) {
  CURL* h = Prepare("");
  if (h == nullptr) return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
  // Each append goes through release and reset, so Quote always owns the current head of the list.
  for (const std::string& command : RenameCommands(from, to))
    Quote.reset(curl_slist_append(Quote.release(), command.c_str()));
  // After the change into the folder: quote commands would come before it.
  curl_easy_setopt(h, CURLOPT_POSTQUOTE, Quote.get());
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  const std::int64_t still = 0;
  return Finish(Run(still), false);
}

TStep TCurlFolderClient::Remove(const std::string& name) {
  CURL* h = Prepare("");
  if (h == nullptr) return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
  for (const std::string& command : RemoveCommands(name))
    Quote.reset(curl_slist_append(Quote.release(), command.c_str()));
  // After the change into the folder: quote commands would come before it.
  curl_easy_setopt(h, CURLOPT_POSTQUOTE, Quote.get());
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  const std::int64_t still = 0;
  return Finish(Run(still), false);
}

TStep TCurlFolderClient::List(std::vector<std::string>& names) {
  CURL* h = Prepare("");
  if (h == nullptr) return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
  std::string text;
  curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendText);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &text);
  const std::int64_t still = 0;
  const TStep step = Finish(Run(still), false);
  if (!step.Ok()) return step;
  // names is cleared only after success, so a failed listing leaves the caller's vector as it was.
  names.clear();
  size_t start = 0;
  // Example: "a/b.zip\r\n.\r\nc\n" gives "b.zip" and "c"; the dot entry and empty lines are
  // skipped.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Some servers answer NLST with paths: only the name counts.
    const size_t slash = line.find_last_of('/');
    if (slash != std::string::npos) line.erase(0, slash + 1);
    if (!line.empty() && line != "." && line != "..") names.push_back(line);
  }
  return step;
}

TStep TCurlFolderClient::Fetch(const std::string& name, TDownloadStream& stream) {
  CURL* h = Prepare(name);
  if (h == nullptr) return TStep{TTransferOutcome::CannotConnect, false, false, "invalid host name", {}, {}};
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TDownloadStream::Take);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &stream);
  if (ReceiveBytes() > 0) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, ReceiveBytes());
  // The size is known from Stat, and vsftpd over TLS answered the SIZE
  // libcurl sends before RETR out of turn.
  curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  const std::int64_t still = 0;
  // began is true once any byte has arrived, so Classify can tell a failure in the middle from one
  // before any data.
  return Finish(Run(still), stream.Received() > 0);
}

// Destroying the handle closes its connection; the next Prepare creates a new one.
void TCurlFolderClient::Disconnect() { Handle.reset(); }

}  // namespace arkwell::remote
