#pragma once

#include <memory>
#include <string>
#include <vector>

#include "remote/folder_client.h"
#include "remote/remote_server.h"
#include "remote/transfer_events.h"
#include "remote/transfer_result.h"

namespace arkwell::remote {

// The client of the server's protocol for one folder.
std::unique_ptr<IFolderClient> MakeFolderClient(const TServer& server, const std::string& folder,
                                                ITransferEvents& events, const TUploadOptions& options = {});

// A task's archive on the server: the current one, or a kept earlier one.
struct TRemoteArchive {
  std::string Name;
  std::int64_t Size = -1;
  std::int64_t Time = -1;  // seconds since 1970: the current archive's modification time, or the kept one's stamp
  bool Current = false;
};

// Uploads, downloads and lists a task's archives on the server of the
// settings, whatever its protocol.
//
// An upload never touches the server's archive until the new one is there
// in full: it goes up under a temporary name ("Task.zip.part"; S3 needs none,
// as an object appears only when complete), its size is checked, the
// previous archive is kept under its dated name when earlier archives are
// kept, and the new one is renamed into place. A dropped connection is
// tried again after each of the retry waits, going on from where the
// server's copy ends. A failed upload removes its part where it can.
class TRemoteClient {
 public:
  explicit TRemoteClient(TServer server, TUploadOptions options = {});

  TTransferResult Upload(const std::string& localPath, const std::string& folder, const std::string& remoteName,
                         ITransferEvents& events) const;
  // Downloads `remoteName` to `localPath` (written under a temporary name
  // and renamed into place when complete).
  TTransferResult Download(const std::string& folder, const std::string& remoteName, const std::string& localPath,
                           ITransferEvents& events) const;
  // The archives of `remoteName` ("Task.zip") in the folder: the current one
  // first, then the kept ones, newest first.
  TTransferResult ListArchives(const std::string& folder, const std::string& remoteName,
                               std::vector<TRemoteArchive>& archives, ITransferEvents& events) const;

 private:
  TServer Server;
  TUploadOptions Options;
};

}  // namespace arkwell::remote
