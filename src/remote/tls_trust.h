#pragma once

#include <curl/curl.h>

#include <string>

#include "remote/remote_server.h"

namespace arkwell::remote {

// TLS: the certificate is checked against the system's store, unless the
// program's file of pinned certificates names this server: then only a
// certificate whose public key has the pinned fingerprint is taken (a
// self-signed one). Pins are libcurl's "sha256//<base64>" of the key.
void SetTlsTrust(CURL* handle, const TServer& server);

// True for the results of a certificate that was not trusted.
bool IsTlsRefusal(CURLcode code);

// The fingerprint of the certificate the server shows now, learnt over a
// connection that ends with the handshake, before anything else is sent
// ("" when the server cannot be reached). `https`: the server speaks TLS at
// once; else FTP with AUTH TLS.
std::string TlsFingerprint(const TServer& server);

// The pin kept for host:port in `file`, "" when none.
std::string PinnedFingerprint(const std::string& file, const std::string& host, int port);
// Adds (or replaces) the pin of host:port; false with errno in `error`.
bool PinFingerprint(const std::string& file, const std::string& host, int port, const std::string& fingerprint,
                    int& error);

}  // namespace arkwell::remote
