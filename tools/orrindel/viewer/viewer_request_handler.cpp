/*
 * Adapts the viewer to the HTTP server's types. checkHead() can refuse on the head alone, handle()
 * passes on a whole request, and refused() answers for requests the server itself gave up on. All
 * three go through ReportViewer, so refusals get the same headers and log line as pages.
 */
#include "orrindel/viewer/viewer_request_handler.h"

#include <strings.h>

#include <utility>

namespace orn::tools::viewer {
namespace {

// Keeps the fields in order, repeats included; header lookups in the viewer take the first.
ViewerRequest viewerRequest(const server::RequestHead& head, std::string body) {
  ViewerRequest request{head.method, head.target, {}, std::move(body), head.peer};
  request.headers.reserve(head.fields.size());
  for (const server::HeaderField& field : head.fields) request.headers.emplace_back(field.name, field.value);
  return request;
}

server::HttpAnswer httpAnswer(ViewerResponse response) {
  server::HttpAnswer answer{response.status, std::move(response.body), {}, {}};
  for (auto& [name, value] : response.headers) {
    // HttpAnswer holds the content type in a field of its own, so it is taken out of the list here
    // instead of being passed on among the other headers.
    if (strcasecmp(name.c_str(), "Content-Type") == 0) {
      answer.contentType = std::move(value);
    } else {
      answer.headers.push_back({std::move(name), std::move(value)});
    }
  }
  return answer;
}

}  // namespace

std::optional<server::HttpAnswer> ViewerRequestHandler::checkHead(const server::RequestHead& head) {
  if (head.chunked) return httpAnswer(viewer_.refusal(viewerRequest(head, {}), 411, "a body without Content-Length"));
  // No Content-Length counts as 0, so an ordinary GET passes; chunked bodies, whose size is not
  // known in advance, were refused above. 4096 passes, 4097 gives 413.
  if (head.contentLength.value_or(0) > kLargestLoginForm) {
    return httpAnswer(viewer_.refusal(viewerRequest(head, {}), 413,
                                      "a body of more than " + std::to_string(kLargestLoginForm) + " bytes"));
  }
  return std::nullopt;
}

server::HttpAnswer ViewerRequestHandler::handle(const server::RequestHead& head, std::string body) {
  return httpAnswer(viewer_.handle(viewerRequest(head, std::move(body))));
}

server::HttpAnswer ViewerRequestHandler::refused(const server::RequestHead* head, std::uint64_t, server::ServerRefusal why) {
  // Without a head there is no peer, method or path, and dashes hold their places in the log line.
  const ViewerRequest request = head != nullptr ? viewerRequest(*head, {}) : ViewerRequest{"-", "-", {}, {}, "-"};
  const auto refusal = [&](int status, const char* reason) { return httpAnswer(viewer_.refusal(request, status, reason)); };
  // The reasons are fixed texts, which is what the log note relies on.
  switch (why) {
    case server::ServerRefusal::HeadTooLarge: return refusal(431, "a request head too large");
    case server::ServerRefusal::Malformed: return refusal(400, "a request not understood");
    case server::ServerRefusal::BodyTooLarge: return refusal(413, "a body too large");
    case server::ServerRefusal::Busy: return refusal(503, "the receiver is busy; try again later");
    case server::ServerRefusal::BodyBrokeOff: return refusal(400, "the body broke off");
    case server::ServerRefusal::BodySilent: return refusal(408, "the body paused too long");
    case server::ServerRefusal::RequestTimeout: return refusal(408, "the request took too long");
    case server::ServerRefusal::Stopping: return refusal(503, "the receiver stopped before the body was whole");
  }
  return {};
}

}  // namespace orn::tools::viewer
