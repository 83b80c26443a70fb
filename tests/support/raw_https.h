#pragma once
// An HTTPS connection to a server on 127.0.0.1 that sends bytes exactly as the test writes them
// (any request line, any headers, a body in pieces or none) over TLS verified against a CA file.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace orn::support {

class RawHttpsConnection {
 public:
  // Connects and completes a verified handshake; throws std::runtime_error when it cannot.
  RawHttpsConnection(int port, const std::filesystem::path& caFile);
  ~RawHttpsConnection();
  RawHttpsConnection(const RawHttpsConnection&) = delete;
  RawHttpsConnection& operator=(const RawHttpsConnection&) = delete;

  void send(std::string_view bytes);
  // Everything that arrives until the text `marker` has (inclusive), or until the server closes.
  std::string receiveThrough(std::string_view marker);
  // Everything that arrives until the server closes the connection.
  std::string receiveAll();

 private:
  bool receiveMore();  // false once the server has closed
  struct Tls;
  std::unique_ptr<Tls> tls_;
  std::string pending_;
};

// The status code of an HTTP answer ("HTTP/1.1 413 ..."), or 0.
int statusOf(std::string_view answer);
// The body of an HTTP answer: what follows the blank line after the headers.
std::string bodyOf(std::string_view answer);

}  // namespace orn::support
