/*
 * Fills in fixed settings for a small HTTPS server, adds the caller's identity and body limit, and
 * constructs the server on the caller's handler.
 */
#include "receiver/loopback_server.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace orn::receiver {

std::unique_ptr<server::HttpsServer> startLoopbackServer(const ServerIdentity& identity, std::uint64_t bodyLimit,
                                                         server::RequestHandler& handler, std::string_view who) {
  server::HttpsServerSettings settings;
  settings.host = "127.0.0.1";
  // Port 0 lets the system pick a free port.
  settings.port = 0;
  settings.certificateFile = identity.certificateFile;
  settings.privateKeyFile = identity.privateKeyFile;
  settings.bodyLimit = bodyLimit;
  settings.maxConnections = 64;
  settings.workers = 4;
  settings.drainTimeout = std::chrono::milliseconds(0);
  try {
    return std::make_unique<server::HttpsServer>(settings, handler);
  } catch (const std::invalid_argument& error) {
    // Only std::invalid_argument is reworded; another exception from the constructor leaves
    // unchanged.
    throw std::runtime_error(std::string(who) + ": " + error.what());
  }
}

}  // namespace orn::receiver
