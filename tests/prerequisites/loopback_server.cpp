#include "loopback_server.h"

#include <ws2tcpip.h>

namespace vantiro::test {
namespace {

struct WinsockSession {
  WinsockSession() {
    WSADATA data;
    // The result is not checked: if startup fails, socket() then returns INVALID_SOCKET and the
    // server never starts.
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockSession() { WSACleanup(); }
};

// A function-local static is initialised once, even with several threads, and its destructor runs
// WSACleanup at process exit.
void ensure_winsock() { static WinsockSession session; }

// A listening socket on 127.0.0.1 with a port of the system's choice.
SOCKET listen_on_loopback(std::uint16_t* port) {
  ensure_winsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for any free port; getsockname then reads back the port it chose.
  address.sin_port = 0;
  // length is both input and output for getsockname.
  int length = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      listen(s, 8) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  *port = ntohs(address.sin_port);
  return s;
}

void send_all(SOCKET connection, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const int sent = send(connection, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
    // A send error or a closed peer ends the loop silently, so the client sees a shortened
    // response.
    if (sent <= 0) return;
    done += static_cast<std::size_t>(sent);
  }
}

// Ends the response with a FIN and waits for the client to close its side
// before the socket goes: closing at once can drop response bytes still
// queued for the client, which then waits for them for ever.
void close_gracefully(SOCKET connection) {
  shutdown(connection, SD_SEND);
  // Each recv below waits at most 5000 ms, so a client that goes silent without closing cannot
  // hold the serving thread for ever.
  const DWORD timeout_ms = 5000;
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms),
             sizeof timeout_ms);
  char sink[1024];
  // Discards whatever arrives until the client closes (recv returns 0), an error occurs, or the
  // timeout passes.
  while (recv(connection, sink, sizeof sink, 0) > 0) {
  }
  closesocket(connection);
}

}  // namespace

LoopbackServer::LoopbackServer(ServedFiles files)
    : files_(std::move(files)) {
  listener_ = listen_on_loopback(&port_);
  // Without a listener no thread starts; url() then names port 0 and every connection attempt
  // fails.
  if (listener_ != INVALID_SOCKET) thread_ = std::thread(&LoopbackServer::serve, this);
}

LoopbackServer::~LoopbackServer() {
  // Closing the listener ends the blocking accept() of the serving thread.
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::serve() {
  for (;;) {
    SOCKET connection = accept(listener_, nullptr, nullptr);
    // accept fails once the destructor has closed listener_, and that ends the loop.
    if (connection == INVALID_SOCKET) return;
    answer(connection);
    close_gracefully(connection);
  }
}

void LoopbackServer::answer(SOCKET connection) {
  std::string request;
  char buffer[4096];
  // Reads until the header terminator or 65536 bytes; any request body after the headers is never
  // read.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const int got = recv(connection, buffer, sizeof buffer, 0);
    // If the peer closes or fails before the headers end, no answer is sent.
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t method_end = request.find(' ');
  // If no space was found, method_end + 1 wraps to 0; the npos check below rejects that case
  // anyway.
  const std::size_t path_end = request.find(' ', method_end + 1);
  if (method_end == std::string::npos || path_end == std::string::npos) return;
  const std::string method = request.substr(0, method_end);
  // For example "GET /a.exe HTTP/1.1" gives method "GET" and path "/a.exe"; the path must match a
  // key exactly, query string included.
  const std::string path = request.substr(method_end + 1, path_end - method_end - 1);

  const auto file = files_.find(path);
  // The count goes up before the lookup result is used, so a GET for an unknown path is counted as
  // well.
  if (method == "GET") ++requests_;
  if (file == files_.end()) {
    const std::string body = "not found";
    send_all(connection, "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    return;
  }
  std::string response =
      "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nCache-Control: no-store\r\n"
      "Content-Length: " +
      std::to_string(file->second.size()) + "\r\nConnection: close\r\n\r\n";
  // For any other method, such as HEAD, the same headers go out with the true Content-Length but
  // without the body.
  if (method == "GET") response += file->second;
  send_all(connection, response);
}

std::string refused_url(const std::string& path) {
  std::uint16_t port = 0;
  SOCKET s = listen_on_loopback(&port);
  // The port was free while it was bound here; once the socket is closed nothing listens there, so
  // a connection is refused unless something else takes the port in between.
  closesocket(s);
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace vantiro::test
