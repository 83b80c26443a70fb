#pragma once
// The report server: the server side of the upload protocol over HTTPS, in front of a report
// store.
//
// A POST to the report path is checked in this order: its length is announced (411), and not above
// the largest report (413, answered before any of the body is read); the upload code (403), the
// content type (415), the report identifier (400), the digest header (400), the code's rate (429);
// then the body as it arrives: its size (413 once a chunked body passes the largest report, 400
// below the smallest) and its SHA-256 against the header (400). A request refused on its headers
// has its body read and dropped, so that the client reads the answer rather than a reset. The
// store then keeps the report: 201 with the receipt {"ok", "bytes", "reportId", "sha256"} for a
// new report and for the same report sent again (the same receipt, kept once), 409 for another
// report under an identifier already taken, 507 when the store is full, 503 when the store fails.
// Every other request gets a 4xx and a short JSON error. A report answered 201 is committed before
// the answer goes out.
//
// Each report offered is logged in one line (see ReportLog); the upload code never is, nor is
// anything made from it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "receiver/report_store.h"
#include "receiver/throwaway_ca.h"
#include "receiver/upload_codes.h"

namespace orn::receiver {

struct ReportServerSettings {
  std::string host = "127.0.0.1";  // an address to listen on (IPv4, IPv6 or a name)
  int port = 8443;                 // 0: one the system picks
  ServerIdentity identity;         // PEM certificate (chain) and its key
  double reportsPerMinute = 60;    // per upload code; a burst of as many passes at once
};

// Receives the log line of each report offered, from the thread that served it:
// "<time> <peer> <report id or -> <bytes> bytes: <status> <outcome>", for example
// "2026-12-14T09:30:00.123Z 127.0.0.1 5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4d 206902 bytes: 201 stored".
// The identifier shows only when it is a well-formed one; bytes are those received, or declared
// when the report was refused before its body was read.
using ReportLog = std::function<void(const std::string& line)>;

class ReportServer {
 public:
  // Listens and serves on threads of its own. Throws std::invalid_argument when the certificate or
  // key cannot be loaded, std::runtime_error when the address cannot be listened on.
  ReportServer(const ReportServerSettings& settings, UploadCodes codes, ReportStore& store, ReportLog log);
  // Stops, as stop() does.
  ~ReportServer();
  ReportServer(const ReportServer&) = delete;
  ReportServer& operator=(const ReportServer&) = delete;

  // The port it listens on.
  int port() const noexcept;

  // The codes it takes; replacing them applies to the requests read after.
  CurrentUploadCodes& uploadCodes() noexcept;

  // Stops taking connections and returns once every request already taken has been answered.
  // Later calls do nothing.
  void stop();

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace orn::receiver
