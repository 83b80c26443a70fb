/*
 * Picks the handler afresh on each call and remembers no choice, so the calls for one request
 * agree only while the routes' matchers give the same answer for the same path.
 */
#include "server/path_router.h"

#include <utility>

namespace orn::server {

// Without a '?', find returns npos and substr keeps the whole target; "/a?b=1" gives "/a". The
// result views the caller's characters.
std::string_view pathOfTarget(std::string_view target) { return target.substr(0, target.find('?')); }

PathRouter::PathRouter(RequestHandler& fallback, std::vector<Route> routes)
    : fallback_(fallback), routes_(std::move(routes)) {}

RequestHandler& PathRouter::handlerFor(const RequestHead& head) const {
  const std::string_view path = pathOfTarget(head.target);
  for (const Route& route : routes_) {
    if (route.matches(path)) return *route.handler;
  }
  return fallback_;
}

std::optional<HttpAnswer> PathRouter::checkHead(const RequestHead& head) { return handlerFor(head).checkHead(head); }

HttpAnswer PathRouter::handle(const RequestHead& head, std::string body) {
  return handlerFor(head).handle(head, std::move(body));
}

HttpAnswer PathRouter::refused(const RequestHead* head, std::uint64_t bytes, ServerRefusal why) {
  return (head != nullptr ? handlerFor(*head) : fallback_).refused(head, bytes, why);
}

}  // namespace orn::server
