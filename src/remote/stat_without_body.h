#pragma once

#include <curl/curl.h>

#include <functional>
#include <string>

#include "remote/folder_client.h"

namespace arkwell::remote {

// A file's size and modification time from a request for the file without
// its body: HEAD over HTTP (WebDAV, S3, where Content-Length and
// Last-Modified give them), SIZE and MDTM over FTP, a stat over SFTP.
// `prepared` is a handle set up for a request on the file; `perform` runs it
// and says how it went. `entry` is filled only when it went well.
TStep StatWithoutBody(CURL* prepared, const std::string& name, TRemoteEntry& entry, const std::function<TStep()>& perform);

}  // namespace arkwell::remote
