#pragma once

#include <curl/curl.h>

#include <QtGlobal>

// Runs the transfer of `easy` to its end on the calling thread and returns
// its result, as curl_easy_perform would.
//
// An upload sent in small blocks spends most of its time in the loop around
// each block, so this loop is lean: while blocks keep going out (`progress`,
// a counter the read callback advances, keeps moving) it hands the socket
// straight back to libcurl, and it waits for the sockets only when the
// connection takes no more data.
CURLcode RunCurlTransfer(CURL* easy, const qint64& progress);
