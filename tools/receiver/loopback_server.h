#pragma once
// The HTTPS server of a loopback helper (the loopback receiver, the relay): on 127.0.0.1, a port of
// the system's choice, a few connections and workers, and no drain: going, it answers what it is
// handling and drops the rest, as a server that goes away does.

#include <cstdint>
#include <memory>
#include <string_view>

#include "receiver/throwaway_ca.h"
#include "server/https_server.h"

namespace orn::receiver {

// Serves `handler` with `identity`, taking bodies of up to `bodyLimit` bytes. Throws
// std::runtime_error, its text led by `who`, when the server cannot start.
std::unique_ptr<server::HttpsServer> startLoopbackServer(const ServerIdentity& identity, std::uint64_t bodyLimit,
                                                         server::RequestHandler& handler, std::string_view who);

}  // namespace orn::receiver
