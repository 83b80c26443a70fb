#pragma once
// The receiver's web view on the HTTPS server core: a request handler that gives each request for
// a viewer path to a ReportViewer, on a worker (never on an I/O thread: a page reads the store and
// draws a report). A viewer request is small, the login form being the largest: a head that
// declares a larger body is answered 413 at once, and one whose body comes chunked, without a
// length, 411, so that a viewer path can never hold the body memory meant for reports.

#include <cstdint>
#include <optional>
#include <string>

#include "orrindel/viewer/report_viewer.h"
#include "server/https_server.h"

namespace orn::tools::viewer {

class ViewerRequestHandler final : public server::RequestHandler {
 public:
  // `viewer` must outlive the handler.
  explicit ViewerRequestHandler(ReportViewer& viewer) : viewer_(viewer) {}

  std::optional<server::HttpAnswer> checkHead(const server::RequestHead& head) override;
  server::HttpAnswer handle(const server::RequestHead& head, std::string body) override;
  server::HttpAnswer refused(const server::RequestHead* head, std::uint64_t bytes, server::ServerRefusal why) override;

 private:
  ReportViewer& viewer_;
};

}  // namespace orn::tools::viewer
