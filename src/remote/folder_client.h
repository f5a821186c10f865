#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remote/transfer_result.h"

namespace arkwell::remote {

class TUploadStream;
class TDownloadStream;

// A file in the server folder.
struct TRemoteEntry {
  std::string Name;
  std::int64_t Size = -1;
  std::int64_t ModifiedTime = -1;  // seconds since 1970 (UTC); -1 unknown
};

// What one operation on the server came to.
struct TStep {
  TTransferOutcome Outcome = TTransferOutcome::Completed;
  bool Missing = false;  // the file is not there
  bool Dropped = false;  // the connection broke during a transfer: worth another try
  std::string Detail;    // the transfer library's words
  std::string Reply;     // the server's last reply
  std::string Fingerprint;
  bool Ok() const { return Outcome == TTransferOutcome::Completed; }
};

// One protocol's operations in the server folder, over one connection that
// the first operation opens and later ones reuse. Names are bare file names
// in the folder the client was made for.
class IFolderClient {
 public:
  virtual ~IFolderClient() = default;
  // Logs in and makes sure the folder is there (WebDAV makes it).
  virtual TStep Enter() = 0;
  // True when a file appears under its name only once it is complete (S3):
  // no temporary name is needed, and keeping the earlier copy is a copy.
  virtual bool AppearsWhole() const { return false; }
  // Sends the file under `name`, from byte `offset` on (offset > 0 appends
  // to what the server has).
  virtual TStep Store(const std::string& name, TUploadStream& stream, std::int64_t offset) = 0;
  // Where a retry of `name` can go on from: what the server already has.
  virtual std::int64_t ResumeOffset(const std::string& name);
  // Size and modification time; Missing when there is no such file.
  virtual TStep Stat(const std::string& name, TRemoteEntry& entry) = 0;
  // Renames `from` to `to`, replacing `to` if the server allows.
  virtual TStep Rename(const std::string& from, const std::string& to) = 0;
  // Copies `from` to `to` on the server (only where AppearsWhole).
  virtual TStep Copy(const std::string& from, const std::string& to);
  virtual TStep Remove(const std::string& name) = 0;
  // Drops what a failed upload of `name` left on the server: its part, or
  // (S3) its unfinished multipart upload; never a complete file of that
  // name where the name needs no part.
  virtual void Abandon(const std::string& name);
  // The names of the files in the folder.
  virtual TStep List(std::vector<std::string>& names) = 0;
  virtual TStep Fetch(const std::string& name, TDownloadStream& stream) = 0;
  // Closes the connection; the next operation opens a new one.
  virtual void Disconnect() = 0;
};

}  // namespace arkwell::remote
