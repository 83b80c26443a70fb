/*
 * Sets up a receiver's web view in two steps. Construction reads the token and the charting
 * library and throws std::invalid_argument if either is unusable or the token is also an upload
 * code. serve() then opens the store read-only, builds the viewer and its request handler on top
 * of it, and returns the route for them. clashWith can be asked again whenever another list of
 * codes is considered.
 */
#include "orrindel/viewer/receiver_web_view.h"

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "orrindel/report/report_page.h"

namespace orn::tools::viewer {
namespace {

std::string tokenFrom(const std::filesystem::path& file) {
  std::string whyNot;
  std::optional<std::string> token = readViewerToken(file, whyNot);
  if (!token) throw std::invalid_argument("--viewer-token: " + file.string() + ": " + whyNot);
  return std::move(*token);
}

std::string chartLibrary() {
  std::string whyNot;
  std::optional<std::string> library = report::readChartLibrary(report::kChartLibraryFile, whyNot);
  if (!library) {
    throw std::invalid_argument("--viewer-token: the web view needs the charting library " +
                                std::string(report::kChartLibraryFile) + " (Debian's libjs-chart.js): " + whyNot);
  }
  return std::move(*library);
}

// Mode 0640 gives true and 0600 false. If the status cannot be read the answer is false, so false
// does not prove that the file is private.
bool readableByOthers(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::perms permissions = std::filesystem::status(file, error).permissions();
  using std::filesystem::perms;
  return !error && (permissions & (perms::group_read | perms::others_read)) != perms::none;
}

}  // namespace

ReceiverWebView::ReceiverWebView(const std::filesystem::path& tokenFile, const std::vector<std::string>& codes,
                                 std::function<void(std::string_view)> log)
    : access_(std::make_unique<ViewerAccess>(tokenFrom(tokenFile), [] { return std::chrono::steady_clock::now(); })),
      log_(std::move(log)),
      tokenFileIsShared_(readableByOthers(tokenFile)) {
  // Asks access_, which must therefore be built already. Throwing here leaves no half-made view
  // behind.
  if (std::optional<std::string> clash = clashWith(codes)) throw std::invalid_argument("--viewer-token: " + *clash);
  chartLibrary_ = chartLibrary();
}

// Meant for one call: the charting library and the log function are moved into the viewer. The
// store must come before the viewer and the viewer before the handler, as each is built on the one
// before. The route holds a plain pointer to handler_, so this object must outlive the use of the
// route.
server::PathRouter::Route ReceiverWebView::serve(const receiver::StoreLocation& location) {
  store_ = receiver::openReportStore(location, receiver::StoreAccess::ReadOnly);
  viewer_ = std::make_unique<ReportViewer>(*store_, *access_, std::move(chartLibrary_), std::move(log_));
  handler_ = std::make_unique<ViewerRequestHandler>(*viewer_);
  return {isViewerPath, handler_.get()};
}

std::optional<std::string> ReceiverWebView::clashWith(const std::vector<std::string>& codes) const {
  bool clash = false;
  // The |= has no short circuit, so each code is compared even after a match. The message does not
  // tell which one matched.
  for (const std::string& code : codes) clash |= access_->isToken(code);
  if (!clash) return std::nullopt;
  return "the viewer token is one of the upload codes; the web view needs a token of its own";
}

}  // namespace orn::tools::viewer
