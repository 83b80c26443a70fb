#pragma once
// The receiver's read-only web view of the reports it holds, as a request handler that any HTTPS
// server core can call: /reports (the list), /reports/ID (a report's page) and /compare/A/B (two
// reports on the same axes), for holders of the viewer's token only, with a login form that
// gives a browser a session cookie (Secure, HttpOnly, SameSite=Strict). It writes nothing to the
// store. A request without access sees 401 and nothing of any report; a token in the address is
// refused (addresses end up in logs and histories); every page is sent with a
// Content-Security-Policy; every request leaves one log line, which never holds a token or a
// cookie.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orrindel/viewer/viewer_access.h"
#include "receiver/report_store.h"

namespace orn::tools::viewer {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ViewerRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // the request target as sent: path and, perhaps, a query
  Headers headers;     // names in any case
  std::string body;
  std::string peer;  // for the log
};

struct ViewerResponse {
  int status = 200;
  Headers headers;
  std::string body;

  // The value of header `name` (any case), or "".
  std::string header(std::string_view name) const;
};

// Where the login form sends the token, and the cookie that carries a session.
inline constexpr std::string_view kLoginPath = "/login";
inline constexpr std::string_view kSessionCookie = "orrindel_session";
// The largest login form body taken.
inline constexpr std::size_t kLargestLoginForm = 4096;

// True for the paths the viewer answers (a query aside): "/", the login and logout paths,
// "/reports", "/reports/…" and "/compare/…". A server sends it those and nothing else.
bool isViewerPath(std::string_view path);

class ReportViewer {
 public:
  // `chartLibrary` is Chart.js's text (report_page.h); `log` takes one line per request.
  ReportViewer(receiver::ReportStore& store, ViewerAccess& access, std::string chartLibrary,
               std::function<void(std::string_view)> log);

  ViewerResponse handle(const ViewerRequest& request);

  // The answer to a request the server refuses before it could reach handle() whole (a body too
  // large, the server busy): a plain page with the viewer's headers saying `reason`, and the
  // request's log line. `request.body` is not read.
  ViewerResponse refusal(const ViewerRequest& request, int status, std::string_view reason);

 private:
  struct Outcome;
  ViewerResponse respond(const ViewerRequest& request, std::string_view path, Outcome outcome);
  Outcome route(const ViewerRequest& request, std::string_view path);
  Outcome login(const ViewerRequest& request);
  Outcome reportPage(std::string_view identifier);
  Outcome comparisonPage(std::string_view first, std::string_view second);
  Outcome listPage();

  receiver::ReportStore& store_;
  ViewerAccess& access_;
  const std::string chartLibrary_;
  const std::function<void(std::string_view)> log_;
};

}  // namespace orn::tools::viewer
