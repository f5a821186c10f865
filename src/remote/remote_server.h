#pragma once

#include <string>

namespace arkwell::remote {

// Where and as whom a transfer logs in. Texts are UTF-8.
struct TServer {
  std::string Host;
  int Port = 21;
  std::string User;
  std::string Password;
  bool Passive = false;  // FTP: false lets the server open the data connection (active mode)
};

}  // namespace arkwell::remote
