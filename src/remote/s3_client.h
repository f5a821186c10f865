#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "remote/curl_handles.h"
#include "remote/folder_client.h"
#include "remote/remote_server.h"
#include "remote/transfer_events.h"

namespace arkwell::remote {

// S3-compatible object storage at http(s)://Host:Port, path-style: the
// folder setting is "bucket/prefix". Requests are signed by libcurl
// (AWS SigV4, the access key as the user, the secret key as the password);
// every request names its payload's hash, uploads send "UNSIGNED-PAYLOAD".
// Query strings are written in their canonical form (names sorted, every
// value escaped, "uploads="), as the signature covers them as sent.
//
// A file above the multipart threshold goes up in parts of PartSize bytes
// (larger ones when it would need more than MaxParts), each read from the
// file as it is sent; a retry goes on with the first part
// the server has not confirmed. An object appears only once it is whole, so
// no temporary name is needed; Abandon aborts an unfinished multipart upload.
class TS3Client final : public IFolderClient {
 public:
  TS3Client(TServer server, const std::string& folder, ITransferEvents& events, std::int64_t multipartThreshold,
            std::int64_t partSize, std::int64_t maxParts);
  ~TS3Client() override;

  TStep Enter() override;
  bool AppearsWhole() const override { return true; }
  TStep Store(const std::string& name, TUploadStream& stream, std::int64_t offset) override;
  std::int64_t ResumeOffset(const std::string& name) override;
  TStep Stat(const std::string& name, TRemoteEntry& entry) override;
  TStep Rename(const std::string& from, const std::string& to) override;
  TStep Copy(const std::string& from, const std::string& to) override;
  TStep Remove(const std::string& name) override;
  TStep List(std::vector<std::string>& names) override;
  TStep Fetch(const std::string& name, TDownloadStream& stream) override;
  void Abandon(const std::string& name) override;
  void Disconnect() override { Handle.reset(); }

 private:
  // "/bucket/prefix/name", each part escaped.
  std::string ObjectPath(const std::string& name) const;
  std::string BucketPath() const;
  // Resets the handle for a request; `payloadHash` is the body's SHA-256
  // in hex, or "UNSIGNED-PAYLOAD".
  CURL* Prepare(const std::string& path, const std::string& query, const char* method, const std::string& payloadHash);
  TStep Perform(const std::int64_t& progress, bool began);
  static size_t TakeHeader(char* data, size_t size, size_t count, void* self);
  TStep PutWhole(const std::string& name, TUploadStream& stream);
  TStep PutParts(const std::string& name, TUploadStream& stream, std::int64_t offset);
  TStep StartMultipart(const std::string& name);
  TStep CompleteMultipart(const std::string& name);
  // The size of the parts of a file of `total` bytes.
  std::int64_t PartSizeFor(std::int64_t total) const;

  TServer Server;
  std::string Bucket;
  std::string Prefix;  // "" or ending with "/"
  ITransferEvents& Events;
  std::int64_t MultipartThreshold;
  std::int64_t PartSize;
  std::int64_t MaxParts;
  std::string Signing;  // "aws:amz:<region>:s3"
  TCurlEasy Handle;
  TCurlUrl Url;
  TCurlList Headers;
  std::string StatusLine;
  std::string ETag;
  std::string Body;
  std::array<char, CURL_ERROR_SIZE> Error{};
  bool Authenticated = false;
  // The multipart upload under way: its object, its id, the size of its
  // parts and the parts the server confirmed (their ETags, in order).
  std::string UploadKey;
  std::string UploadId;
  std::int64_t UploadPartSize = 0;
  std::vector<std::string> PartTags;
};

}  // namespace arkwell::remote
