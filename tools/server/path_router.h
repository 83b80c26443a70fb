#pragma once
// Several request handlers on one server core: each request goes, by the path of its target (the
// query left out), to the first route whose paths it matches, and to the fallback when it matches
// none. The head, the body and any refusal of one request all reach the same handler; a refusal
// before a head was read whole reaches the fallback. The router adds nothing of its own: each
// handler answers, limits and logs its requests as it would alone.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/https_server.h"

namespace orn::server {

class PathRouter final : public RequestHandler {
 public:
  struct Route {
    std::function<bool(std::string_view path)> matches;
    RequestHandler* handler;  // outlives the router
  };

  // `fallback` and each route's handler must outlive the router.
  PathRouter(RequestHandler& fallback, std::vector<Route> routes);

  std::optional<HttpAnswer> checkHead(const RequestHead& head) override;
  HttpAnswer handle(const RequestHead& head, std::string body) override;
  HttpAnswer refused(const RequestHead* head, std::uint64_t bytes, ServerRefusal why) override;

 private:
  RequestHandler& handlerFor(const RequestHead& head) const;

  RequestHandler& fallback_;
  const std::vector<Route> routes_;
};

// The path of a request target: what comes before its query.
std::string_view pathOfTarget(std::string_view target);

}  // namespace orn::server
