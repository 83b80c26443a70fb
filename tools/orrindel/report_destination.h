#pragma once
// Where the probe in a drive's host sends its reports, and what the command learns of each upload
// there: either a receiver embedded in the command, or a relay in front of another receiver.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orrindel/saved_reports.h"
#include "receiver/loopback_receiver.h"
#include "receiver/report_relay.h"

namespace orn::tools {

class ReportDestination {
 public:
  // A receiver on loopback, for one drive: a throwaway CA and a fresh upload code of its own,
  // written to a private file for the probe to read.
  ReportDestination();
  // A relay on loopback in front of the receiver at `receiverUrl`, trusted through the system's
  // CAs and `caFile`, with the upload code in `codeFile`: the relay sees every exchange (the
  // receiver's status and receipt, or why it could not be reached) and keeps the reports as the
  // receiver got them, while the probe's request and the receiver's answer pass unchanged.
  ReportDestination(const std::string& receiverUrl, const std::string& caFile, std::string codeFile);

  // The variables that point the probe in the host here (upload_settings.h), with the probe
  // injected: the code travels as a file path, never as text.
  std::vector<std::pair<std::string, std::string>> probeEnvironment() const;

  // "the embedded receiver at <URL>", "<URL> through a relay at <URL>".
  std::string description() const;
  // Where the report was meant to go: the receiver's URL, or "the embedded receiver".
  std::string receiverName() const;

  // The reports the receiver gave a valid receipt for, in the order of their receipts.
  std::vector<DeliveredReport> delivered() const;
  // The last exchange with the receiver through the relay; nullopt without a relay or before any.
  std::optional<receiver::RelayedReport> lastExchange() const;
  // How many uploads reached the receiver (through the relay: how many it forwarded).
  std::size_t attempts() const;

 private:
  std::unique_ptr<receiver::LoopbackReceiver> embedded_;
  std::unique_ptr<receiver::ReportRelay> relay_;
  std::string receiverUrl_;
  std::string codeFile_;
};

}  // namespace orn::tools
