/*
 * Turns one request into one HTML response for the viewer's paths. handle() refuses a query
 * string, then route() answers login and logout first, checks the token or session, and only then
 * goes on to the list, a report or a comparison. Each branch gives an Outcome, and respond() makes
 * the headers and the log line from it, also for refusal(). Reports are read from the store and
 * validated on each request; nothing is cached here. Session state lives in ViewerAccess, not in
 * the viewer.
 */
#include "orrindel/viewer/report_viewer.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "orrindel/report/digest_output.h"
#include "orrindel/report/printable.h"
#include "orrindel/report/report_digest.h"
#include "orrindel/report/report_listing.h"
#include "orrindel/report/report_page.h"
#include "orrindel/report/report_schema.h"
#include "orrindel/report/report_source.h"
#include "platform/json/parse.h"

namespace orn::tools::viewer {
namespace {

using nlohmann::ordered_json;

// Pages without a script: the list, the login form and every refusal.
constexpr std::string_view kPlainPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
// Added to a report page's own policy when it is sent as a header (a page cannot say these itself).
constexpr std::string_view kHeaderOnlyPolicy = "; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
// Violations shown for a stored report that is not valid.
constexpr std::size_t kViolationsShown = 20;
// Characters of a request path in the log.
constexpr std::size_t kLoggedPath = 200;

// Goes inline into each plain page, which is why kPlainPolicy has to allow 'unsafe-inline' styles
// while default-src 'none' blocks scripts.
const char* kStyle =
    "body { font: 14px/1.4 system-ui, sans-serif; margin: 24px; color: #1d1d1f; }"
    "table { border-collapse: collapse; width: 100%; } td, th { border: 1px solid #d2d2d7; padding: 3px 8px;"
    " text-align: left; overflow-wrap: anywhere; } td.number { text-align: right; white-space: nowrap; }";

// The cast to unsigned char matters: std::tolower is undefined for a negative char, and header
// bytes above 0x7F can be negative.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The first field of that name wins when a header is repeated. A missing header and one with an
// empty value both give "", so callers cannot tell them apart.
std::string headerOf(const Headers& headers, std::string_view name) {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (lower(key) == wanted) return value;
  }
  return {};
}

// Title and body go in as they stand. Callers must already have passed anything taken from a
// request or a report through htmlText.
std::string plainPage(std::string_view title, std::string_view body) {
  return "<!DOCTYPE html>\n<html lang='en'><head><meta charset='utf-8'><meta name='viewport' "
         "content='width=device-width, initial-scale=1'><title>" +
         std::string(title) + "</title><style>" + kStyle + "</style></head><body>" + std::string(body) +
         "</body></html>\n";
}

// `message` is HTML, not text. The field name 'token' must stay the one login() looks up, and the
// form's action must stay equal to kLoginPath.
std::string loginForm(std::string_view message) {
  return plainPage("Orrindel reports: log in",
                   "<h1>Orrindel reports</h1>" + std::string(message) +
                       "<form method='post' action='/login'><p><label>Viewer token "
                       "<input type='password' name='token' autocomplete='current-password' required></label> "
                       "<button type='submit'>Log in</button></p></form>");
}

// The value of `name` in a form body (application/x-www-form-urlencoded), decoded.
std::optional<std::string> formField(std::string_view body, std::string_view name) {
  // Walks the pairs split at '&' and gives the first match; "a=1&token=x%2By+z" with name "token"
  // yields "x+y z". `body` is moved on before the pair is looked at, so `continue` cannot loop on
  // the same pair.
  while (!body.empty()) {
    const std::size_t end = body.find('&');
    std::string_view pair = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    const std::size_t equals = pair.find('=');
    // The name is compared without decoding it. A pair with no '=' is passed over rather than
    // taken as an empty value, while "token=" gives an empty string.
    if (pair.substr(0, equals) != name || equals == std::string_view::npos) continue;
    std::string value;
    const std::string_view encoded = pair.substr(equals + 1);
    for (std::size_t index = 0; index < encoded.size(); ++index) {
      const char c = encoded[index];
      if (c == '+') {
        // In this encoding a space is sent as '+', and a real plus sign arrives as "%2B". A
        // percent sign without two hexadecimal digits after it, as in "100%" or "%zz", is kept
        // literally; the digit checks also mean that std::stoi never sees text it would throw on.
        value += ' ';
      } else if (c == '%' && index + 2 < encoded.size() && std::isxdigit(static_cast<unsigned char>(encoded[index + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(encoded[index + 2]))) {
        value += static_cast<char>(std::stoi(std::string(encoded.substr(index + 1, 2)), nullptr, 16));
        // Skips the two digits; the loop's own increment then passes the last one.
        index += 2;
      } else {
        value += c;
      }
    }
    return value;
  }
  return std::nullopt;
}

// The session identifier in a Cookie header, or "".
std::string sessionCookie(std::string_view cookies) {
  // Browsers join cookies with "; ", so each pair after the first starts with a space that has to
  // go before the name is compared.
  while (!cookies.empty()) {
    const std::size_t end = cookies.find(';');
    std::string_view pair = cookies.substr(0, end);
    cookies = end == std::string_view::npos ? std::string_view() : cookies.substr(end + 1);
    while (pair.starts_with(' ')) pair.remove_prefix(1);
    // The '=' must follow the name at once, otherwise a cookie called "orrindel_session2" would be
    // taken for the session.
    if (pair.starts_with(kSessionCookie) && pair.substr(kSessionCookie.size()).starts_with('=')) {
      return std::string(pair.substr(kSessionCookie.size() + 1));
    }
  }
  return {};
}

// Cut to whole milliseconds before formatting, for the start of each log line.
std::string utcNow() {
  return report::utcText(std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
}

// A stored report read and checked: its digest, or the page that says why there is none.
struct CheckedReport {
  // Set only when the report passed the schema; `status` and `page` then hold nothing to send.
  // Callers test this field, not `status`.
  std::optional<report::ReportDigest> digest;
  int status = 200;
  std::string page;
};

// Goes through four gates in order: the identifier's form (404), its presence in the store (404),
// strict JSON with an object at the top (422), and the schema (422). A StoreFailure from read() is
// not caught here but in handle(), which makes it a 503.
CheckedReport checkedReport(receiver::ReportStore& store, std::string_view text) {
  // From here on the checked identifier is used, both for the store and in the page text, where it
  // stands unescaped. The raw text from the path must not be put there instead.
  const std::optional<std::string> identifier = report::reportIdentifier(std::string(text));
  if (!identifier) return {std::nullopt, 404, plainPage("Not found", "<h1>Not found</h1><p>Not a report identifier.</p>")};
  const std::optional<receiver::StoredReport> stored = store.read(*identifier);
  if (!stored) return {std::nullopt, 404, plainPage("Not found", "<h1>Not found</h1><p>No report " + *identifier + ".</p>")};
  const std::optional<ordered_json> document = json::parseStrict(stored->body);
  std::vector<report::SchemaViolation> violations;
  if (!document || !document->is_object()) {
    // Parse errors and a wrong top-level type are put in the form of a schema violation, so one
    // list below serves all cases. The empty path stands for the whole document and is shown as
    // "/".
    violations.push_back({"", document ? "not a JSON object" : json::whyNotStrictJson(stored->body)});
  } else {
    violations = report::reportSchema().validate(*document, kViolationsShown);
  }
  // An empty list proves that `document` holds an object, since both other cases added a violation
  // above; that makes the dereference valid.
  if (violations.empty()) return {report::digestReport(*document), 200, {}};
  std::string list;
  for (const auto& violation : violations) {
    // Path and reason can carry text from the uploaded report, so both are escaped and cut to 256.
    list += "<li>" + report::htmlText(violation.path.empty() ? "/" : violation.path, 256) + ": " +
            report::htmlText(violation.reason, 256) + "</li>";
  }
  return {std::nullopt, 422,
          plainPage("Not a valid report", "<h1>Report " + *identifier + " is not a valid report</h1><ul>" + list + "</ul>")};
}

}  // namespace

std::string ViewerResponse::header(std::string_view name) const { return headerOf(headers, name); }

// What a branch of route() decides, before the common headers are added. `policy` replaces the
// plain one only on pages that carry the charting library; `extra` holds headers for one answer,
// such as Location or Set-Cookie.
struct ReportViewer::Outcome {
  int status = 200;
  std::string body;
  std::string policy = std::string(kPlainPolicy);
  Headers extra;
  std::string note;  // for the log
};

// Keeps references to the store and the access object, so both must outlive the viewer. An empty
// `log` is allowed; respond() tests it before the call.
ReportViewer::ReportViewer(receiver::ReportStore& store, ViewerAccess& access, std::string chartLibrary,
                           std::function<void(std::string_view)> log)
    : store_(store), access_(access), chartLibrary_(std::move(chartLibrary)), log_(std::move(log)) {}

// All but the two prefixes are exact matches: "/reports/" belongs to the viewer, "/reportsx" does
// not. A path added to route() must be added here too, or a server that asks this function will
// not send it.
bool isViewerPath(std::string_view path) {
  return path == "/" || path == kLoginPath || path == "/logout" || path == "/reports" || path.starts_with("/reports/") ||
         path.starts_with("/compare/");
}

ViewerResponse ReportViewer::handle(const ViewerRequest& request) {
  // Without a '?' this is npos, and substr(0, npos) gives the whole target. `path` is a view into
  // request.target, so it holds only as long as the request does.
  const std::size_t query = request.target.find('?');
  const std::string_view path = std::string_view(request.target).substr(0, query);
  Outcome outcome;
  if (query != std::string::npos) {
    // Whatever the query holds is not read: a token in it would already be in logs and histories.
    outcome = {400,
               plainPage("Bad request", "<h1>Bad request</h1><p>The viewer takes no query string. Send the token in an "
                                        "Authorization header, or log in at <a href='/login'>/login</a>.</p>"),
               std::string(kPlainPolicy),
               {},
               "refused: a query string"};
  } else {
    try {
      outcome = route(request, path);
    } catch (const receiver::StoreFailure&) {
      outcome = {503, plainPage("Store unavailable", "<h1>The report store failed</h1><p>Try again later.</p>"),
                 std::string(kPlainPolicy), {}, "store failed"};
    }
  }
  return respond(request, path, std::move(outcome));
}

// Skips route() and so does no access check; the page must therefore say nothing beyond `reason`.
// The reason is escaped for the page but goes into the log note unchanged.
ViewerResponse ReportViewer::refusal(const ViewerRequest& request, int status, std::string_view reason) {
  const std::string text = report::htmlText(reason, 256);
  return respond(request, std::string_view(request.target).substr(0, request.target.find('?')),
                 {status, plainPage("Refused", "<h1>Refused</h1><p>" + text + "</p>"), std::string(kPlainPolicy), {},
                  "refused: " + std::string(reason)});
}

// The single way out for handle() and refusal(), so that no answer lacks the security headers or
// the log line. For HEAD the body is dropped but status and headers stay those of the GET.
ViewerResponse ReportViewer::respond(const ViewerRequest& request, std::string_view path, Outcome outcome) {
  ViewerResponse response{outcome.status,
                          {{"Content-Type", "text/html; charset=utf-8"},
                           {"Content-Security-Policy", outcome.policy},
                           {"Cache-Control", "no-store"},
                           {"X-Content-Type-Options", "nosniff"},
                           {"Referrer-Policy", "no-referrer"},
                           {"X-Frame-Options", "DENY"}},
                          request.method == "HEAD" ? std::string() : std::move(outcome.body)};
  response.headers.insert(response.headers.end(), outcome.extra.begin(), outcome.extra.end());
  if (log_) {
    // Peer, method and path come from outside, so they are made printable and cut before logging.
    // The note is written as it is and must never take text from the request. `path` has no query
    // in it, which keeps a token sent there out of the log.
    log_(utcNow() + ' ' + report::printable(request.peer, 64) + ' ' + report::printable(request.method, 16) + ' ' +
         report::printable(path, kLoggedPath) + ": " + std::to_string(outcome.status) + ' ' + outcome.note);
  }
  return response;
}

ReportViewer::Outcome ReportViewer::route(const ViewerRequest& request, std::string_view path) {
  const bool reading = request.method == "GET" || request.method == "HEAD";
  const auto notAllowed = [](std::string allow) {
    return Outcome{405, plainPage("Method not allowed", "<h1>Method not allowed</h1>"), std::string(kPlainPolicy),
                   {{"Allow", std::move(allow)}}, "refused: method"};
  };
  // Login and logout stand before the access check because a browser without a session must reach
  // the form, and one whose session has ended must still be able to drop its cookie.
  if (path == kLoginPath) {
    if (reading) return {200, loginForm(""), std::string(kPlainPolicy), {}, "login form"};
    if (request.method == "POST") return login(request);
    return notAllowed("GET, HEAD, POST");
  }
  if (path == "/logout") {
    if (request.method != "POST") return notAllowed("POST");
    const std::string session = sessionCookie(headerOf(request.headers, "Cookie"));
    // Closes the session in memory as well as in the browser; Max-Age=0 alone would leave a copied
    // identifier valid until its end. The 303 makes the browser follow with a GET.
    if (!session.empty()) access_.closeSession(session);
    return {303, {}, std::string(kPlainPolicy),
            {{"Location", std::string(kLoginPath)},
             {"Set-Cookie", std::string(kSessionCookie) + "=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Strict"}},
            "logged out"};
  }

  // Everything else is for holders of the token only.
  const std::string authorization = headerOf(request.headers, "Authorization");
  std::string via;
  // The scheme is matched in any case, the token exactly. A request with a Bearer header is judged
  // by that alone: a wrong token is refused even if a valid session cookie comes with it. Another
  // scheme falls through to the cookie.
  if (lower(authorization.substr(0, 7)) == "bearer ") {
    if (access_.isToken(authorization.substr(7))) via = "bearer token";
  } else if (const std::string session = sessionCookie(headerOf(request.headers, "Cookie"));
             !session.empty() && access_.isSession(session)) {
    via = "session";
  }
  if (via.empty()) {
    // Any Authorization header that did not lead to access gets error="invalid_token"; without one
    // the challenge is plain. The note says which case it was but never repeats the value.
    return {401,
            plainPage("Log in", "<h1>Log in</h1><p>The reports are for holders of the viewer's token: "
                                "<a href='/login'>log in</a>, or send it in an Authorization header.</p>"),
            std::string(kPlainPolicy),
            {{"WWW-Authenticate", authorization.empty() ? "Bearer realm=\"orrindel reports\""
                                                        : "Bearer realm=\"orrindel reports\", error=\"invalid_token\""}},
            authorization.empty() ? "refused: no token" : "refused: wrong token"};
  }
  // Comes after the access check, so a POST to "/reports" without access gets 401 and only a
  // holder sees 405.
  if (!reading) return notAllowed("GET, HEAD");

  Outcome outcome;
  constexpr std::string_view kReports = "/reports/";
  constexpr std::string_view kCompare = "/compare/";
  if (path == "/" || path == "/reports") {
    // "/" redirects instead of showing the list itself. Exactly one identifier may follow
    // "/reports/" and exactly two "/compare/": "/reports/a/b" and "/compare/a/b/c" both end in
    // 404.
    outcome = path == "/" ? Outcome{303, {}, std::string(kPlainPolicy), {{"Location", "/reports"}}, {}} : listPage();
  } else if (path.starts_with(kReports) && path.find('/', kReports.size()) == std::string_view::npos) {
    outcome = reportPage(path.substr(kReports.size()));
  } else if (path.starts_with(kCompare)) {
    const std::string_view pair = path.substr(kCompare.size());
    const std::size_t slash = pair.find('/');
    outcome = slash == std::string_view::npos || pair.find('/', slash + 1) != std::string_view::npos
                  ? Outcome{404, plainPage("Not found", "<h1>Not found</h1>"), std::string(kPlainPolicy), {}, {}}
                  : comparisonPage(pair.substr(0, slash), pair.substr(slash + 1));
  } else {
    outcome = {404, plainPage("Not found", "<h1>Not found</h1>"), std::string(kPlainPolicy), {}, {}};
  }
  // Overwrites the empty notes from the branches above. Anything but 200 counts as not shown, so
  // the redirect from "/" logs "not shown (session)".
  outcome.note = (outcome.status == 200 ? "viewed" : "not shown") + std::string(" (") + via + ")";
  return outcome;
}

ReportViewer::Outcome ReportViewer::login(const ViewerRequest& request) {
  const std::string type = lower(headerOf(request.headers, "Content-Type"));
  // Compares only the start of the type, since a charset parameter may follow. The size is checked
  // on the body itself; 4096 bytes pass and 4097 do not.
  if (!type.starts_with("application/x-www-form-urlencoded") || request.body.size() > kLargestLoginForm) {
    return {400, loginForm("<p>Send the token from the form below.</p>"), std::string(kPlainPolicy), {}, "refused: login form"};
  }
  const std::optional<std::string> token = formField(request.body, "token");
  if (!token || !access_.isToken(*token)) {
    return {401, loginForm("<p>That is not the viewer's token.</p>"), std::string(kPlainPolicy), {}, "refused: login"};
  }
  // A session is opened only after the token matched, with a fresh identifier for each login.
  const std::string session = access_.openSession();
  return {303, {}, std::string(kPlainPolicy),
          {{"Location", "/reports"},
           {"Set-Cookie", std::string(kSessionCookie) + '=' + session + "; Path=/; Max-Age=" +
                              std::to_string(access_.sessionLifetime().count()) + "; Secure; HttpOnly; SameSite=Strict"}},
          "logged in"};
}

// Builds the table from the listing, newest first. The page runs no script, so logging out is a
// form that posts and the comparisons are plain links.
ReportViewer::Outcome ReportViewer::listPage() {
  const std::vector<report::ListedReport> reports = report::listReports(store_, {});
  std::ostringstream body;
  body << "<h1>Orrindel reports</h1><p>" << reports.size() << (reports.size() == 1 ? " report" : " reports")
       << ", newest first.</p><form method='post' action='/logout'><button type='submit'>Log out</button></form>"
       << "<table id='reports'><tr><th>Report</th><th>Received (UTC)</th><th>Bytes</th><th>App</th><th>Device</th>"
       << "<th>Measured</th><th>Stop reason</th><th>Drops and truncation</th><th></th></tr>";
  for (std::size_t index = 0; index < reports.size(); ++index) {
    const report::ListedReport& listed = reports[index];
    const std::string& id = listed.stored.reportId;  // a lower-case UUID: the store only keeps those
    body << "<tr><td><a href='/reports/" << report::htmlText(id, 64) << "'>" << report::htmlText(id, 64) << "</a></td><td>"
         << report::utcText(listed.stored.receivedAt) << "</td><td class='number'>" << listed.stored.bytes << "</td>";
    if (!listed.digest) {
      // Five columns stand for App to "Drops and truncation"; with three before and the link cell
      // after, the row keeps the header's nine.
      body << "<td colspan='5'>not a JSON object</td>";
    } else {
      const report::ReportDigest& digest = *listed.digest;
      const auto seconds = [](const std::optional<double>& value) { return value ? report::oneDecimal(*value) + " s" : "? s"; };
      body << "<td>" << report::htmlText(digest.appVersion + (digest.appBuild.empty() ? "" : " (" + digest.appBuild + ")"), 64)
           << "</td><td>" << report::htmlText(digest.hardwareModel + ", " + digest.systemVersion, 96) << "</td><td>"
           << seconds(digest.measuredSeconds) << " of " << seconds(digest.plannedSeconds) << "</td><td>"
           << report::htmlText(digest.stopReason, 64) << "</td><td>" << report::htmlText(report::dropsText(digest), 256)
           << "</td>";
    }
    body << "<td>";
    // The next row is the older report, and it goes first in the link, so a comparison runs from
    // old to new. With three reports, rows 0 and 1 get a link and row 2 an empty cell.
    if (index + 1 < reports.size()) {
      const std::string& previous = reports[index + 1].stored.reportId;
      body << "<a href='/compare/" << report::htmlText(previous, 64) << '/' << report::htmlText(id, 64)
           << "'>compare with the one before</a>";
    }
    body << "</td></tr>";
  }
  body << "</table>";
  return {200, plainPage("Orrindel reports", body.str()), std::string(kPlainPolicy), {}, {}};
}

ReportViewer::Outcome ReportViewer::reportPage(std::string_view identifier) {
  CheckedReport checked = checkedReport(store_, identifier);
  if (!checked.digest) return {checked.status, std::move(checked.page), std::string(kPlainPolicy), {}, {}};
  // Dereferenced without a test because checkedReport() gives a digest only after the same call on
  // the same text succeeded.
  const std::string name = "report " + *report::reportIdentifier(std::string(identifier));
  return {200, report::reportPage(*checked.digest, name, chartLibrary_),
          report::pagePolicy(chartLibrary_) + std::string(kHeaderOnlyPolicy), {}, {}};
}

// The first report's error page is returned before the second is read, so with two bad identifiers
// the answer speaks of the first. Both must be valid reports for a comparison to be drawn.
ReportViewer::Outcome ReportViewer::comparisonPage(std::string_view first, std::string_view second) {
  CheckedReport a = checkedReport(store_, first);
  if (!a.digest) return {a.status, std::move(a.page), std::string(kPlainPolicy), {}, {}};
  CheckedReport b = checkedReport(store_, second);
  if (!b.digest) return {b.status, std::move(b.page), std::string(kPlainPolicy), {}, {}};
  return {200,
          report::comparisonPage(*a.digest, *b.digest, *report::reportIdentifier(std::string(first)),
                                 *report::reportIdentifier(std::string(second)), chartLibrary_),
          report::pagePolicy(chartLibrary_) + std::string(kHeaderOnlyPolicy), {}, {}};
}

}  // namespace orn::tools::viewer
