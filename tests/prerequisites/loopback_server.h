// A minimal HTTP/1.0 server on 127.0.0.1 for download tests: it answers
// GET requests for the paths it was given with 200 and their bytes, and
// every other request with 404. Nothing in the tests reaches beyond the
// loopback address.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

namespace vantiro::test {

using ServedFiles = std::map<std::string, std::string>;

class LoopbackServer {
 public:
  explicit LoopbackServer(ServedFiles files);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:{port}{path}"; `path` starts with "/".
  std::string url(const std::string& path) const;
  // GET requests answered so far.
  int requests() const { return requests_; }

 private:
  void serve();
  void answer(SOCKET connection);

  std::map<std::string, std::string> files_;
  SOCKET listener_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// An address on 127.0.0.1 whose port was free a moment ago, so that a
// connection to it is refused.
std::string refused_url(const std::string& path);

}  // namespace vantiro::test
