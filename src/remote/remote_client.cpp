/*
 * Uploads, downloads and lists a task's archives over any protocol by driving the IFolderClient
 * that MakeFolderClient picks from the server's protocol. Each operation checks the names, enters
 * the folder, and works through Stat, Store, Fetch, Rename, Copy, List and Remove; Take copies a
 * failing step's outcome and texts into the TTransferResult. An upload stores under a part name
 * unless the client says files appear whole. It retries dropped stores from the server's resume
 * offset, checks the size, keeps the previous archive under a dated name and then prunes the dated
 * archives beyond the number kept. Events pass through TOnceEvents, so retries do not repeat the
 * first confirmations.
 */
#include "remote/remote_client.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "remote/download_stream.h"
#include "remote/ftp_client.h"
#include "remote/kept_archives.h"
#include "remote/local_file.h"
#include "remote/remote_text.h"
#include "remote/s3_client.h"
#include "remote/webdav_client.h"
#include "remote/sftp_client.h"
#include "remote/upload_stream.h"

namespace arkwell::remote {

namespace {

// Passes the events on, the confirmations of log-in and folder once only:
// a retry connects and logs in again, and says so in its own event.
class TOnceEvents final : public ITransferEvents {
 public:
  explicit TOnceEvents(ITransferEvents& events) : Events(events) {}
  void LoggedIn() override {
    if (!Login) Events.LoggedIn();
    Login = true;
  }
  void FolderEntered() override {
    if (!Folder) Events.FolderEntered();
    Folder = true;
  }
  // The total is announced once as well; progress, stop requests and retry notices go straight
  // through.
  void WorkBegin(std::int64_t total) override {
    if (!Began) Events.WorkBegin(total);
    Began = true;
  }
  void Work(std::int64_t sent) override { Events.Work(sent); }
  bool StopRequested() override { return Events.StopRequested(); }
  void Retrying(int attempt, int attempts, std::chrono::milliseconds wait, const TTransferResult& failure) override {
    Events.Retrying(attempt, attempts, wait, failure);
  }
  bool WaitBeforeRetry(std::chrono::milliseconds wait) override { return Events.WaitBeforeRetry(wait); }

 private:
  ITransferEvents& Events;
  bool Login = false;
  bool Folder = false;
  bool Began = false;
};

// Only outcome and texts are copied; Total, Sent, Retries and the other fields keep what they had.
void Take(TTransferResult& result, const TStep& step) {
  result.Outcome = step.Outcome;
  result.Detail = step.Detail;
  result.ServerReply = step.Reply;
  result.Fingerprint = step.Fingerprint;
}

// A slash in the name would reach another folder, and an empty name names no file; control
// characters are refused in both parts.
bool BadName(const std::string& folder, const std::string& name) {
  return HasControlCharacters(folder) || HasControlCharacters(name) || name.empty() ||
         name.find('/') != std::string::npos;
}

// Puts `part` in the place of `name`. Most servers replace a file on a
// rename; one that refuses (SFTP's version 3) gets the old file moved aside
// first and put back if the new one cannot take its place.
TStep ReplaceWith(IFolderClient& client, const std::string& part, const std::string& name) {
  TStep step = client.Rename(part, name);
  if (step.Ok()) return step;
  TRemoteEntry present;
  // When the target cannot be stat'ed, there is nothing to move aside, so the first refusal is
  // returned.
  if (!client.Stat(name, present).Ok()) return step;
  const std::string aside = name + ".old";
  // When the old file cannot be moved to "<name>.old", the first rename's failure is reported.
  if (!client.Rename(name, aside).Ok()) return step;
  step = client.Rename(part, name);
  if (!step.Ok()) {
    // The old file goes back under its name; that rename's outcome is not checked, and the
    // replacement's failure is returned.
    client.Rename(aside, name);
    return step;
  }
  // The moved-aside copy is removed only once the new file holds the name.
  client.Remove(aside);
  return step;
}

}  // namespace

std::unique_ptr<IFolderClient> MakeFolderClient(const TServer& server, const std::string& folder,
                                                ITransferEvents& events, const TUploadOptions& options) {
  // FTP and FTPS share one client; only the S3 client takes the multipart sizes from the options.
  switch (server.Protocol) {
    case TProtocol::Ftp:
    case TProtocol::Ftps:
      return std::make_unique<TFtpClient>(server, folder, events);
    case TProtocol::Sftp:
      return std::make_unique<TSftpClient>(server, folder, events);
    case TProtocol::WebDav:
      return std::make_unique<TWebDavClient>(server, folder, events);
    case TProtocol::S3:
      return std::make_unique<TS3Client>(server, folder, events, options.MultipartThreshold, options.PartSize,
                                         options.MaxParts);
  }
  // Reached only for a value outside the enum; callers then return their result as it stands.
  return nullptr;
}

TRemoteClient::TRemoteClient(TServer server, TUploadOptions options)
    : Server(std::move(server)), Options(std::move(options)) {}

TTransferResult TRemoteClient::Upload(const std::string& localPath, const std::string& folder,
                                      const std::string& remoteName, ITransferEvents& outer) const {
  TTransferResult result;
  if (BadName(folder, remoteName)) {
    result.Outcome = TTransferOutcome::BadRemotePath;
    return result;
  }
  TLocalFile file;
  if (!file.Open(localPath, result.LocalError)) {
    result.Outcome = TTransferOutcome::LocalFileError;
    return result;
  }
  result.Total = file.Size();

  TOnceEvents events(outer);
  const std::unique_ptr<IFolderClient> client = MakeFolderClient(Server, folder, events, Options);
  // With no client, the result goes back with the outcome it was made with.
  if (!client) return result;
  TStep step = client->Enter();
  if (!step.Ok()) {
    Take(result, step);
    return result;
  }

  // A client whose files appear only when complete stores straight under the final name.
  const bool whole = client->AppearsWhole();
  const std::string stem = ArchiveStem(remoteName);
  const std::string part = whole ? remoteName : remoteName + ".part";
  // Without a temporary name the earlier copy is kept before the new one
  // takes its name.
  TRemoteEntry previous;
  const bool hadPrevious = client->Stat(remoteName, previous).Ok();
  // A store under the final name would overwrite the old archive, so the old one is copied to its
  // dated name first; with no modification time, the current time stamps it.
  if (whole && hadPrevious && Options.KeepEarlier > 0) {
    step = client->Copy(remoteName, KeptArchiveName(stem, previous.ModifiedTime >= 0 ? previous.ModifiedTime
                                                                                     : std::time(nullptr)));
    if (!step.Ok()) {
      Take(result, step);
      result.Outcome = TTransferOutcome::ReplaceRefused;
      return result;
    }
  }

  TUploadStream stream(file, events);
  // Each retry wait allows one more attempt: three waits give up to four stores.
  const int attempts = static_cast<int>(Options.RetryWaits.size());
  for (int attempt = 0;; ++attempt) {
    std::int64_t offset = 0;
    // A retry resumes from what the server already holds, clamped into 0..Total so an odd answer
    // can neither go negative nor skip past the file's end.
    if (attempt > 0) offset = std::clamp<std::int64_t>(client->ResumeOffset(part), 0, result.Total);
    step = client->Store(part, stream, offset);
    result.TransferStarted = stream.Began();
    result.Sent = stream.HandedOver();
    if (step.Ok()) break;
    // Every byte went out but the server's last word was lost or a
    // complaint about how the connection ended (vsftpd over TLS with a
    // client that does not close TLS on the data connection): the size
    // check below decides, on a connection of its own.
    if (!whole && step.Outcome == TTransferOutcome::TransferCutShort && !stream.ReadFailed() &&
        result.Sent == result.Total) {
      client->Disconnect();
      TRemoteEntry arrived;
      // Only an exact size match turns the failed store into success; otherwise the retry rules
      // below apply.
      if (client->Stat(part, arrived).Ok() && arrived.Size == result.Total) {
        step = TStep{};
        break;
      }
    }
    // Only a dropped connection is tried again, or a failure to reconnect on a retry; a refusal on
    // the first connection is final.
    const bool again = step.Dropped || (attempt > 0 && step.Outcome == TTransferOutcome::CannotConnect);
    // A local read failure also ends the loop, whatever attempts remain.
    if (!again || attempt >= attempts || stream.ReadFailed()) break;
    Take(result, step);
    // The result carries the failure being retried, so the Retrying event can show it.
    result.Retries = attempt + 1;
    const std::chrono::milliseconds wait = Options.RetryWaits[static_cast<size_t>(attempt)];
    events.Retrying(attempt + 1, attempts, wait, result);
    client->Disconnect();
    // False from the wait ends the loop, and the last failed step becomes the result.
    if (!events.WaitBeforeRetry(wait)) break;
  }
  if (!step.Ok()) {
    Take(result, step);
    // Once bytes have gone out, the failure is reported as cut short; certificate and host-key
    // refusals keep their own outcome.
    if (result.TransferStarted && result.Outcome != TTransferOutcome::CertificateRefused &&
        result.Outcome != TTransferOutcome::HostKeyChanged && result.Outcome != TTransferOutcome::HostKeyUnknown)
      result.Outcome = TTransferOutcome::TransferCutShort;
    // The part is of no use to a later run, which starts a new one.
    client->Disconnect();
    // In the whole case, `part` is the final name itself.
    client->Abandon(part);
    return result;
  }

  TRemoteEntry sent;
  step = client->Stat(part, sent);
  // A failed Stat is also reported as a size mismatch, with that step's texts.
  if (!step.Ok() || sent.Size != result.Total) {
    Take(result, step);
    result.Outcome = TTransferOutcome::SizeMismatch;
    // A whole store has already taken the final name, so there is no part to remove.
    if (!whole) client->Remove(part);
    return result;
  }

  if (!whole) {
    // The old archive moves to its dated name before the part takes its place.
    if (hadPrevious && Options.KeepEarlier > 0) {
      step = client->Rename(remoteName, KeptArchiveName(stem, previous.ModifiedTime >= 0 ? previous.ModifiedTime
                                                                                         : std::time(nullptr)));
      if (!step.Ok()) {
        Take(result, step);
        result.Outcome = TTransferOutcome::ReplaceRefused;
        client->Remove(part);
        return result;
      }
    }
    step = ReplaceWith(*client, part, remoteName);
    if (!step.Ok()) {
      Take(result, step);
      result.Outcome = TTransferOutcome::ReplaceRefused;
      client->Remove(part);
      return result;
    }
  }

  std::vector<std::string> names;
  // Pruning runs after every successful upload; with KeepEarlier at 0, every dated archive of the
  // stem is removed. A failed listing skips pruning, and failed removals go into NotRemoved
  // without failing the upload.
  if (client->List(names).Ok()) {
    for (const std::string& name : KeptArchivesBeyond(stem, names, Options.KeepEarlier))
      if (!client->Remove(name).Ok()) result.NotRemoved.push_back(name);
  }
  client->Disconnect();
  result.Outcome = TTransferOutcome::Completed;
  // Texts left from a recovered failure or a retry are cleared, so a completed result carries
  // none.
  result.Detail.clear();
  result.ServerReply.clear();
  return result;
}

TTransferResult TRemoteClient::Download(const std::string& folder, const std::string& remoteName,
                                        const std::string& localPath, ITransferEvents& outer) const {
  TTransferResult result;
  if (BadName(folder, remoteName)) {
    result.Outcome = TTransferOutcome::BadRemotePath;
    return result;
  }
  TOnceEvents events(outer);
  // Downloads use the default upload options, which only the S3 client takes.
  const std::unique_ptr<IFolderClient> client = MakeFolderClient(Server, folder, events);
  if (!client) return result;
  TStep step = client->Enter();
  if (!step.Ok()) {
    Take(result, step);
    return result;
  }
  TRemoteEntry entry;
  step = client->Stat(remoteName, entry);
  if (!step.Ok()) {
    Take(result, step);
    // A step marked Missing is reported as NotFound; other failures keep the step's outcome.
    if (step.Missing) result.Outcome = TTransferOutcome::NotFound;
    return result;
  }
  result.Total = entry.Size;
  TDownloadStream stream(localPath, events);
  if (!stream.Open(result.LocalError)) {
    result.Outcome = TTransferOutcome::LocalFileError;
    return result;
  }
  stream.Expect(entry.Size);
  // The file comes over a connection of its own: some FTP servers leave
  // the answer of the size query for the next command to trip over.
  client->Disconnect();
  step = client->Fetch(remoteName, stream);
  // A fetch that succeeds with zero bytes, as for an empty file, still counts as started.
  result.TransferStarted = stream.Received() > 0 || step.Ok();
  result.Sent = stream.Received();
  client->Disconnect();
  // A local write error is reported ahead of any failure of the step.
  if (stream.WriteError() != 0) {
    result.Outcome = TTransferOutcome::LocalFileError;
    result.LocalError = stream.WriteError();
    return result;
  }
  if (!step.Ok()) {
    Take(result, step);
    if (result.TransferStarted) result.Outcome = TTransferOutcome::TransferCutShort;
    return result;
  }
  // A negative size from the server skips the count check.
  if (entry.Size >= 0 && stream.Received() != entry.Size) {
    result.Outcome = TTransferOutcome::SizeMismatch;
    return result;
  }
  // Finish runs only after the count matched; its failure is a local error.
  if (!stream.Finish(result.LocalError)) {
    result.Outcome = TTransferOutcome::LocalFileError;
    return result;
  }
  result.Outcome = TTransferOutcome::Completed;
  return result;
}

TTransferResult TRemoteClient::ListArchives(const std::string& folder, const std::string& remoteName,
                                            std::vector<TRemoteArchive>& archives, ITransferEvents& outer) const {
  TTransferResult result;
  archives.clear();
  if (BadName(folder, remoteName)) {
    result.Outcome = TTransferOutcome::BadRemotePath;
    return result;
  }
  TOnceEvents events(outer);
  const std::unique_ptr<IFolderClient> client = MakeFolderClient(Server, folder, events);
  if (!client) return result;
  TStep step = client->Enter();
  std::vector<std::string> names;
  if (step.Ok()) step = client->List(names);
  if (!step.Ok()) {
    Take(result, step);
    return result;
  }
  const std::string stem = ArchiveStem(remoteName);
  // The current archive is listed only when it appears in the listing and its Stat succeeds.
  if (std::find(names.begin(), names.end(), remoteName) != names.end()) {
    TRemoteEntry current;
    if (client->Stat(remoteName, current).Ok())
      archives.push_back(TRemoteArchive{remoteName, current.Size, current.ModifiedTime, true});
  }
  std::vector<std::string> kept;
  for (const std::string& name : names)
    if (KeptArchiveTime(stem, name)) kept.push_back(name);
  // Descending text order of the stamps puts the newest first.
  std::sort(kept.begin(), kept.end(), std::greater<>());
  // Kept archives carry no size (-1); their time is the stamp read from the name, not a server
  // time.
  for (const std::string& name : kept) archives.push_back(TRemoteArchive{name, -1, *KeptArchiveTime(stem, name), false});
  client->Disconnect();
  result.Outcome = TTransferOutcome::Completed;
  return result;
}

}  // namespace arkwell::remote
