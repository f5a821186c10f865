#include "ftp_test_server.h"

#include <fstream>
#include <utility>

#ifndef ARKWELL_TEST_PEERS_DIR
#error "ARKWELL_TEST_PEERS_DIR must name tests/peers"
#endif

TFtpTestServer::TFtpTestServer(TOptions options) : Opts(std::move(options)) {
  std::vector<std::string> argv = {kPeerPython, std::string(ARKWELL_TEST_PEERS_DIR) + "/ftp_server.py",
                                   "--root", Opts.Root, "--user", Opts.User, "--password", Opts.Password};
  if (Opts.DropAfter > 0) {
    argv.push_back("--drop-after");
    argv.push_back(std::to_string(Opts.DropAfter));
  }
  if (!Opts.CommandLog.empty()) {
    argv.push_back("--command-log");
    argv.push_back(Opts.CommandLog);
  }
  Process = std::make_unique<TPeerProcess>(argv);
  if (Process->Started()) ServerPort = Process->WaitForPort();
}

std::vector<std::string> TFtpTestServer::Commands() const {
  std::vector<std::string> lines;
  std::ifstream in(Opts.CommandLog);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
