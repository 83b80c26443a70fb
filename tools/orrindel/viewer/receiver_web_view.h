#pragma once
// The read-only web view as `orrindel receive --viewer-token FILE` runs it beside the uploads: the
// token read from its file, who holds access, a store of its own opened read-only, the viewer and
// its request handler, and the route that sends the viewer's paths to it on the receiver's server.
// The token is never one of the upload codes: whoever holds one must not read every report, nor
// may the viewer's token send one.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orrindel/viewer/report_viewer.h"
#include "orrindel/viewer/viewer_access.h"
#include "orrindel/viewer/viewer_request_handler.h"
#include "receiver/report_store.h"
#include "server/path_router.h"

namespace orn::tools::viewer {

class ReceiverWebView {
 public:
  // Reads the token in `tokenFile` and the charting library the pages carry; `codes` are the
  // upload codes in force, `log` takes a line per request. Throws std::invalid_argument with a
  // one-line reason that names the option when the token file or the library cannot serve, or the
  // token is one of `codes`.
  ReceiverWebView(const std::filesystem::path& tokenFile, const std::vector<std::string>& codes,
                  std::function<void(std::string_view)> log);

  // Opens the store at `location` (which must exist) read-only for the pages, and gives the route
  // that sends the viewer's paths to this view; the view must outlive the server that takes it.
  // Called once. Throws receiver::StoreFailure when the store cannot be opened.
  server::PathRouter::Route serve(const receiver::StoreLocation& location);

  // Why `codes` cannot be put in force beside this view (one of them is its token), or nullopt.
  // Takes the same time whichever code it is.
  std::optional<std::string> clashWith(const std::vector<std::string>& codes) const;

  // True when the token file can be read by other users than its owner.
  bool tokenFileIsShared() const { return tokenFileIsShared_; }

 private:
  std::unique_ptr<ViewerAccess> access_;
  std::string chartLibrary_;
  std::function<void(std::string_view)> log_;
  std::unique_ptr<receiver::ReportStore> store_;
  std::unique_ptr<ReportViewer> viewer_;
  std::unique_ptr<ViewerRequestHandler> handler_;
  bool tokenFileIsShared_ = false;
};

}  // namespace orn::tools::viewer
