#pragma once

#include <array>
#include <string>
#include <vector>

#include "remote/curl_handles.h"
#include "remote/folder_client.h"
#include "remote/remote_server.h"
#include "remote/transfer_events.h"

namespace arkwell::remote {

// WebDAV over http(s)://Host:Port/Path/: PUT, MKCOL for missing folders,
// MOVE with "Overwrite: T", DELETE, PROPFIND, GET; Basic or Digest
// authentication, whichever the server asks for. A dropped upload starts
// again from the first byte.
class TWebDavClient final : public IFolderClient {
 public:
  TWebDavClient(TServer server, std::string folder, ITransferEvents& events);

  TStep Enter() override;
  TStep Store(const std::string& name, TUploadStream& stream, std::int64_t offset) override;
  std::int64_t ResumeOffset(const std::string&) override { return 0; }
  TStep Stat(const std::string& name, TRemoteEntry& entry) override;
  TStep Rename(const std::string& from, const std::string& to) override;
  TStep Remove(const std::string& name) override;
  TStep List(std::vector<std::string>& names) override;
  TStep Fetch(const std::string& name, TDownloadStream& stream) override;
  void Disconnect() override { Handle.reset(); }

 private:
  // The URL path of a file ("" = the folder, ending with "/"); `depth`
  // folder parts only when given.
  std::string UrlPath(const std::string& name, size_t depth = static_cast<size_t>(-1)) const;
  CURL* Prepare(const std::string& path, const char* method);
  TStep Perform(const std::int64_t& progress, bool began);
  long Status() const;

  TServer Server;
  std::vector<std::string> FolderParts;
  ITransferEvents& Events;
  TCurlEasy Handle;
  TCurlUrl Url;
  TCurlList Headers;
  std::string StatusLine;
  std::string Body;
  std::array<char, CURL_ERROR_SIZE> Error{};
  bool Authenticated = false;
};

}  // namespace arkwell::remote
