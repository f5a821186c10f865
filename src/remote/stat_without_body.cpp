/*
 * Makes a prepared handle request the file without its body and with its time, runs it through the
 * caller's `perform`, and on success fills the entry from libcurl's reported length and file time,
 * each -1 when libcurl has no value.
 */
#include "remote/stat_without_body.h"

namespace arkwell::remote {

TStep StatWithoutBody(CURL* prepared, const std::string& name, TRemoteEntry& entry, const std::function<TStep()>& perform) {
  curl_easy_setopt(prepared, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(prepared, CURLOPT_FILETIME, 1L);
  const TStep step = perform();
  if (!step.Ok()) return step;
  curl_off_t size = -1;
  curl_off_t time = -1;
  curl_easy_getinfo(prepared, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
  curl_easy_getinfo(prepared, CURLINFO_FILETIME_T, &time);
  entry = TRemoteEntry{name, size, time};
  return step;
}

}  // namespace arkwell::remote
