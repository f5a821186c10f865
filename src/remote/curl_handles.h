/*
 * Owning pointers for libcurl's easy handle, URL handle and string list. Each deleter calls the
 * matching libcurl cleanup, so the object is freed when its owner goes.
 */
#pragma once

#include <curl/curl.h>

#include <memory>

namespace arkwell::remote {

struct TCurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TCurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TCurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using TCurlEasy = std::unique_ptr<CURL, TCurlEasyDeleter>;
using TCurlUrl = std::unique_ptr<CURLU, TCurlUrlDeleter>;
using TCurlList = std::unique_ptr<curl_slist, TCurlListDeleter>;

}  // namespace arkwell::remote
