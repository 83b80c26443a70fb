#pragma once
// The HTTPS server core every server of the project stands on: asynchronous TLS connections on a
// few I/O threads (an idle or slow connection costs memory, never a thread), each request's work
// on a bounded pool of workers, and every resource a client can hold bounded by a limit or a
// deadline.
//
// One request per connection: every answer closes it. A connection gets, from its start, a
// deadline for its TLS handshake and one for its request head; the head may be at most
// `headLimit` bytes (431 past it). The handler looks at the head on an I/O thread and either
// answers at once or lets the body be read: `Expect: 100-continue` is answered only then. The body
// may pause for `bodySilence` at most and the whole request take `requestTimeout`; past
// `bodyLimit` it is answered 413. A whole request goes to a worker; when every worker is busy and
// the queue is full, or the bodies being read would pass `bodyMemory`, the answer is 503 with
// Retry-After. An answer given before the body was read is followed by a bounded read of what the
// client still sends, so that it reads the answer rather than a reset.
//
// Refused connections and limits reached are counted per kind and logged once per interval.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orn::server {

using namespace std::chrono_literals;

struct HttpsServerSettings {
  std::string host = "127.0.0.1";  // an address to listen on (IPv4, IPv6 or a name)
  int port = 0;                    // 0: one the system picks
  std::filesystem::path certificateFile;  // PEM certificate (chain)
  std::filesystem::path privateKeyFile;   // its PEM private key

  std::chrono::milliseconds handshakeTimeout = 10s;  // from the connection's start
  std::chrono::milliseconds headTimeout = 10s;       // the whole head, from the connection's start
  std::chrono::milliseconds bodySilence = 30s;       // the longest pause within a body
  std::chrono::milliseconds requestTimeout = 300s;   // the whole request, from the connection's start
  std::chrono::milliseconds answerTimeout = 30s;     // for the client to take the answer
  std::chrono::milliseconds lingerTimeout = 2s;      // reading what follows an early answer
  std::size_t headLimit = 16 * 1024;
  std::uint64_t bodyLimit = 6'291'456;

  std::size_t maxConnections = 10'000;
  std::size_t maxConnectionsPerAddress = 0;  // 0: no limit per address
  std::size_t workers = 0;                   // 0: one per core, at least 2
  std::size_t queuedRequests = 256;          // whole requests waiting for a worker
  std::uint64_t bodyMemory = 512ULL << 20;   // the bodies being read, together
  std::size_t ioThreads = 1;

  std::chrono::milliseconds drainTimeout = 10s;  // what stop() gives the requests in flight
  std::chrono::milliseconds limitLogInterval = 60s;
  std::chrono::seconds retryAfter = 5s;  // Retry-After when busy
};

// One header field as it came.
struct HeaderField {
  std::string name;
  std::string value;
};

// The head of a request.
struct RequestHead {
  std::string method;
  std::string target;
  std::string peer;  // the client's address
  std::vector<HeaderField> fields;
  std::optional<std::uint64_t> contentLength;
  bool chunked = false;
  bool expectsContinue = false;

  // The first field of that name (any case), or nullopt.
  std::optional<std::string_view> field(std::string_view name) const;
  // The same, empty when absent.
  std::string_view fieldOr(std::string_view name) const { return field(name).value_or(std::string_view()); }
};

struct HttpAnswer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<HeaderField> headers;
};

// Why the server itself refused or dropped a request.
enum class ServerRefusal {
  HeadTooLarge,    // 431, answered
  Malformed,       // 400, answered (a head that does not parse, a Content-Length that is no number)
  BodyTooLarge,    // 413, answered
  Busy,            // 503 with Retry-After, answered
  BodyBrokeOff,    // the client hung up within the body; nothing answered
  BodySilent,      // the body paused past its limit; the connection closed
  RequestTimeout,  // the request took past its whole deadline; the connection closed
  Stopping,        // the server stopped before the body was whole; the connection closed
};

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;

  // On an I/O thread as soon as the head has arrived: the answer to give at once, or nullopt to
  // read the body. Must not block.
  virtual std::optional<HttpAnswer> checkHead(const RequestHead& head) = 0;

  // On a worker: the answer to a request whose body arrived whole.
  virtual HttpAnswer handle(const RequestHead& head, std::string body) = 0;

  // The answer for a request the server refused itself (`head` null when none was read whole),
  // after `bytes` of its body, or of its declared length before any. It is sent only for the
  // refusals that say "answered"; the handler may log any.
  virtual HttpAnswer refused(const RequestHead* head, std::uint64_t bytes, ServerRefusal why) = 0;
};

// Receives a line for the limits reached in an interval, from an I/O thread.
using LimitLog = std::function<void(const std::string& line)>;

// The address is in use by another server.
class AddressInUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ServerCore;

class HttpsServer {
 public:
  // Listens and serves on threads of its own. Throws std::invalid_argument when the certificate or
  // key cannot be loaded or a setting is out of range, AddressInUse when another socket holds the
  // address, std::runtime_error when it cannot listen otherwise or cannot have the descriptors that
  // maxConnections needs.
  HttpsServer(const HttpsServerSettings& settings, RequestHandler& handler, LimitLog limitLog = {});
  // Stops, as stop() does.
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const noexcept;

  // Connections open now.
  std::size_t connections() const noexcept;

  // Stops taking connections, closes those without a whole head, lets requests whose body is being
  // read or that are being handled finish for up to the drain timeout, closes the rest and returns
  // once every worker is done. Later calls do nothing.
  void stop();

 private:
  std::shared_ptr<ServerCore> core_;
};

}  // namespace orn::server
