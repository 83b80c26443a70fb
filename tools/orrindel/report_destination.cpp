#include "orrindel/report_destination.h"

#include <cstdlib>

#include "launch/private_directory.h"
#include "launch/program_files.h"
#include "orrindel/delivery_explanation.h"
#include "receiver/upload_verification.h"

namespace orn::tools {
namespace {

// A variable of this process's environment, extended by `addition` after `separator`.
std::string extended(const char* name, const std::string& addition, char separator) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0' ? addition : std::string(value) + separator + addition;
}

}  // namespace

ReportDestination::ReportDestination() {
  const std::string code = receiver::freshUploadCode();
  embedded_ = std::make_unique<receiver::LoopbackReceiver>(code);
  codeFile_ = (embedded_->directory() / "upload-code").string();
  host::writePrivateFile(codeFile_, code);
}

ReportDestination::ReportDestination(const std::string& receiverUrl, const std::string& caFile, std::string codeFile)
    : relay_(std::make_unique<receiver::ReportRelay>(receiverUrl, caFile)),
      receiverUrl_(receiverUrl),
      codeFile_(std::move(codeFile)) {}

std::vector<std::pair<std::string, std::string>> ReportDestination::probeEnvironment() const {
  const std::string endpoint = embedded_ ? embedded_->receiver().endpoint() : relay_->endpoint();
  const std::string caFile = (embedded_ ? embedded_->caFile() : relay_->caFile()).string();
  return {// The probe loads before the host's own libraries, as the phone's injector loads it. In a
          // build with AddressSanitizer the sanitizer's runtime then does not come first, which it
          // refuses unless told that this order is meant.
          {"LD_PRELOAD", extended("LD_PRELOAD", host::programFiles().probeLibrary.string(), ':')},
          {"ASAN_OPTIONS", extended("ASAN_OPTIONS", "verify_asan_link_order=0", ':')},
          {"ORRINDEL_REPORT_ENDPOINT", endpoint},
          {"ORRINDEL_CA_FILE", caFile},
          {"ORRINDEL_UPLOAD_CODE_FILE", codeFile_}};
}

std::string ReportDestination::description() const {
  if (embedded_) return "the embedded receiver at " + embedded_->receiver().endpoint();
  return receiverUrl_ + " through a relay at " + relay_->endpoint();
}

std::string ReportDestination::receiverName() const { return embedded_ ? "the embedded receiver" : receiverUrl_; }

std::vector<DeliveredReport> ReportDestination::delivered() const {
  std::vector<DeliveredReport> reports;
  if (embedded_) {
    // The embedded receiver gives every upload that passes its checks a valid receipt.
    for (const receiver::ReceivedUpload& upload : embedded_->receiver().uploads()) {
      reports.push_back({upload.reportId, upload.body});
    }
    return reports;
  }
  for (const receiver::RelayedReport& exchange : relay_->reports()) {
    if (deliveredThrough(exchange)) reports.push_back({exchange.reportId, exchange.body});
  }
  return reports;
}

std::optional<receiver::RelayedReport> ReportDestination::lastExchange() const {
  if (!relay_) return std::nullopt;
  std::vector<receiver::RelayedReport> exchanges = relay_->reports();
  if (exchanges.empty()) return std::nullopt;
  return std::move(exchanges.back());
}

std::size_t ReportDestination::attempts() const {
  return embedded_ ? embedded_->receiver().requestCount() : relay_->reports().size();
}

}  // namespace orn::tools
