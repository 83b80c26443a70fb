#pragma once
// The report server: the server side of the upload protocol over HTTPS, in front of a report
// store, on the project's HTTPS server core (its deadlines and limits are the settings' `limits`).
//
// A POST to the report path is checked on its head, in this order: a Content-Encoding other than
// identity (415: a body is kept byte for byte, never inflated), its length announced (411), and
// neither above the largest report (413) nor below the smallest (400); the upload code (403), the
// content type (415), the report identifier (400), the digest header (400). A head that passes is
// answered `100 Continue` when the client asks for it; any refusal comes at once instead. Then the
// body as it arrives: its size (413 once a chunked body passes the largest report), its SHA-256
// against the header (400), the code's rate (429, with Retry-After). The store then keeps the
// report: 201 with the receipt {"ok", "bytes", "reportId", "sha256"} for a new report and for the
// same report sent again (the same receipt, kept once; a resend is never refused for the rate), 409
// for another report under an identifier already taken, 507 when the store or its disk is full,
// 503 with Retry-After when the store fails or the server is busy. Every other request gets a 4xx
// and a short JSON error: another path 404, another method 405 with Allow. A report answered 201
// is committed before the answer goes out.
//
// The rate counts reports kept; refusals of a known code count against an allowance of their own
// at the same rate, and past it are answered 429, so that they cannot use up the good reports'.
//
// Other handlers may serve other paths beside the uploads, on the same server and under the same
// limits (`beside`); the report path is always the uploads', and a path no handler serves is
// answered as above.
//
// Each report offered is logged in one line (see ReportLog), and the limits the server reached
// once per interval; the upload code never is, nor is anything made from it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "receiver/report_store.h"
#include "receiver/throwaway_ca.h"
#include "receiver/upload_codes.h"
#include "server/https_server.h"
#include "server/path_router.h"

namespace orn::receiver {

struct ReportServerSettings {
  std::string host = "127.0.0.1";  // an address to listen on (IPv4, IPv6 or a name)
  int port = 8443;                 // 0: one the system picks
  ServerIdentity identity;         // PEM certificate (chain) and its key
  double reportsPerMinute = 60;    // per upload code; a burst of as many passes at once
  // Deadlines and limits; the address and identity above take the place of its own.
  server::HttpsServerSettings limits;
};

// Receives the log line of each report offered, from the thread that served it:
// "<time> <peer> <report id or -> <bytes> bytes: <status> <outcome>", for example
// "2026-12-14T09:30:00.123Z 127.0.0.1 5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4d 206902 bytes: 201 stored".
// The identifier shows only when it is a well-formed one; bytes are those received, or declared
// when the report was refused before its body was read. The limits reached come as
// "<time> limits reached in the last 60 s: 1200 connections refused at the connection limit, …".
using ReportLog = std::function<void(const std::string& line)>;

class ReportServer {
 public:
  // Listens and serves on threads of its own. Throws std::invalid_argument when the certificate or
  // key cannot be loaded, server::AddressInUse when another server listens on the address,
  // std::runtime_error when it cannot listen otherwise. The handlers in `beside` must outlive the
  // server.
  ReportServer(const ReportServerSettings& settings, UploadCodes codes, ReportStore& store, ReportLog log,
               std::vector<server::PathRouter::Route> beside = {});
  // Stops, as stop() does.
  ~ReportServer();
  ReportServer(const ReportServer&) = delete;
  ReportServer& operator=(const ReportServer&) = delete;

  // The port it listens on.
  int port() const noexcept;

  // The codes it takes; replacing them applies to the requests read after.
  CurrentUploadCodes& uploadCodes() noexcept;

  // Stops taking connections, lets the requests in flight finish within the drain timeout, closes
  // the rest and returns once every request being handled has been answered. Later calls do
  // nothing.
  void stop();

 private:
  struct Handler;
  std::unique_ptr<Handler> handler_;
  std::unique_ptr<server::PathRouter> router_;
  std::unique_ptr<server::HttpsServer> https_;
};

}  // namespace orn::receiver
