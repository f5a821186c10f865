#pragma once

#include <curl/curl.h>

#include <string>

namespace arkwell::remote {

// Control characters would end a protocol's command line early and start
// another.
bool HasControlCharacters(const std::string& text);

// Everything but unreserved characters is escaped, "/" included, so the text
// reaches the server as one path part exactly as typed.
std::string EscapePathPart(const std::string& text);

// Sets scheme, host, port and path of `url`. The host goes through the URL
// parser as a host only, so no text in the settings can add a path, a user
// or another scheme to the address. False for a host that is not one.
bool SetServerUrl(CURLU* url, const char* scheme, const std::string& host, int port, const std::string& path);

// Texts from libcurl and the server never quote the password, but a server
// could echo anything: a text for the log never carries it.
std::string WithoutSecret(std::string text, const std::string& secret);

std::string Trimmed(const std::string& text);

}  // namespace arkwell::remote
