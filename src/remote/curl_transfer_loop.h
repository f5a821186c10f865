#pragma once

#include <curl/curl.h>

#include <cstdint>

namespace arkwell::remote {

// Runs the transfer of `easy` to its end on the calling thread and returns
// its result, as curl_easy_perform would.
//
// An upload goes out as a long row of sends, so the loop around each send is
// lean: while data keeps going out (`progress`, a counter the read callback
// advances, keeps moving) it hands the socket straight back to libcurl, and
// it waits for the sockets only when the connection takes no more data.
CURLcode RunCurlTransfer(CURL* easy, const std::int64_t& progress);

}  // namespace arkwell::remote
