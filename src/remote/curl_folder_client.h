#pragma once

#include <array>
#include <string>
#include <vector>

#include "remote/curl_handles.h"
#include "remote/folder_client.h"
#include "remote/remote_server.h"
#include "remote/transfer_events.h"
#include "remote/upload_stream.h"

namespace arkwell::remote {

// The part FTP, FTPS and SFTP share: every operation is one libcurl
// transfer on one handle, so they all go over the connection the first one
// opened. Renames and removals are libcurl's quote commands, which each
// protocol spells its own way.
class TCurlFolderClient : public IFolderClient {
 public:
  TCurlFolderClient(TServer server, std::string folder, ITransferEvents& events);

  TStep Store(const std::string& name, TUploadStream& stream, std::int64_t offset) override;
  TStep Stat(const std::string& name, TRemoteEntry& entry) override;
  TStep Rename(const std::string& from, const std::string& to) override;
  TStep Remove(const std::string& name) override;
  TStep List(std::vector<std::string>& names) override;
  TStep Fetch(const std::string& name, TDownloadStream& stream) override;
  void Disconnect() override;

 protected:
  // The URL path of a file in the folder ("" = the folder itself).
  virtual std::string UrlPath(const std::string& name) const = 0;
  virtual const char* Scheme() const = 0;
  // The quote commands of a rename and a removal.
  virtual std::vector<std::string> RenameCommands(const std::string& from, const std::string& to) const = 0;
  virtual std::vector<std::string> RemoveCommands(const std::string& name) const = 0;
  // Options of the protocol, set on a handle reset for the next operation.
  virtual void SetProtocolOptions(CURL* handle) = 0;
  // What a failed operation means; `began`: the file had started to move.
  virtual TStep Classify(CURLcode code, bool began) = 0;
  // How much of the file an upload hands libcurl at a time.
  virtual std::int64_t HandOverBytes() const { return TUploadStream::DefaultHandOverBytes; }
  // How much of a download libcurl takes in at a time; 0: its own default.
  virtual long ReceiveBytes() const { return 0; }

  // Resets the handle (keeping its connection) for an operation on `name`.
  CURL* Prepare(const std::string& name);
  // Runs the prepared operation; `progress` moves while data does.
  CURLcode Run(const std::int64_t& progress);
  TStep Finish(CURLcode code, bool began);

  TServer Server;
  std::string Folder;
  ITransferEvents& Events;
  TCurlEasy Handle;
  TCurlUrl Url;
  TCurlList Quote;
  std::array<char, CURL_ERROR_SIZE> Error{};
};

}  // namespace arkwell::remote
