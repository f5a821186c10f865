#pragma once

#include <curl/curl.h>

#include <functional>
#include <string>

#include "remote/folder_client.h"

namespace arkwell::remote {

// A file's size and modification time over HTTP (WebDAV, S3): a HEAD
// request, whose answer gives them in Content-Length and Last-Modified.
// `prepared` is a handle set up for a request on the file; `perform` runs it
// and says how it went. `entry` is filled only when it went well.
TStep StatByHead(CURL* prepared, const std::string& name, TRemoteEntry& entry, const std::function<TStep()>& perform);

}  // namespace arkwell::remote
