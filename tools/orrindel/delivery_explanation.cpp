/*
 * Works out why a report did not arrive. The probe's final status text picks the branch: a failed
 * attempt is explained from the last exchange the relay saw, first by a failure to reach the
 * receiver, then by checking its answer as a receipt; other statuses have a fixed sentence. The
 * same receipt check decides whether a relayed report counts as delivered, so the two judgements
 * cannot disagree about an answer.
 */
#include "orrindel/delivery_explanation.h"

#include <nlohmann/json.hpp>

#include "platform/json/parse.h"
#include "upload/upload_protocol.h"
#include "upload/upload_status.h"

namespace orn::tools {
namespace {

namespace status = upload::status;

// The type is tested before get_ref, which throws on a value that is not a string; a missing key
// simply gives false.
bool isText(const nlohmann::ordered_json& object, const char* key, std::string_view expected) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

std::string withoutFailureSuffix(std::string_view text) {
  if (text.ends_with(status::kFailureSuffix)) text.remove_suffix(status::kFailureSuffix.size());
  return std::string(text);
}

// The texts differ only when a suffix was removed, so a bare "refused" status without it is not
// taken for a failed attempt.
bool isFailedAttempt(std::string_view text) {
  const std::string failure = withoutFailureSuffix(text);
  return failure != text && (failure == status::kRefused || failure == status::kServerFull || failure == status::kNotSent);
}

}  // namespace

std::optional<std::string> receiptProblem(std::string_view answer, int statusCode, std::string_view reportId,
                                          std::string_view digest, std::size_t sentBytes) {
  if (statusCode != 200 && statusCode != 201) {
    const bool redirect = statusCode >= 300 && statusCode < 400;
    return "the receiver answered HTTP " + std::to_string(statusCode) +
           (redirect ? " (a redirect, which the probe does not follow)" : "");
  }
  const std::string answered = "the receiver answered HTTP " + std::to_string(statusCode) + ", but ";
  if (answer.empty()) return answered + "with no receipt";
  // Comes before parsing, so an oversized answer is never parsed.
  if (answer.size() > upload::kLargestReceipt) {
    return answered + "its receipt is longer than " + std::to_string(upload::kLargestReceipt) + " bytes";
  }
  const std::optional<nlohmann::ordered_json> receipt = json::parseStrict(answer);
  if (!receipt || !receipt->is_object()) return answered + "its receipt is not a JSON object";
  const auto ok = receipt->find("ok");
  // Only the JSON value true will do: 1 or the string "true" is refused before get<bool>, which
  // would throw on them.
  if (ok == receipt->end() || !ok->is_boolean() || !ok->get<bool>()) return answered + "its receipt does not say \"ok\": true";
  if (!isText(*receipt, "reportId", reportId)) return answered + "its receipt did not echo the report identifier";
  if (!isText(*receipt, "sha256", digest)) return answered + "its receipt did not echo the report's SHA-256 digest";
  const auto bytes = receipt->find("bytes");
  // Compared as doubles, so a size written as 512 or 512.0 matches 512 bytes sent.
  if (bytes == receipt->end() || !bytes->is_number() || bytes->get<double>() != static_cast<double>(sentBytes)) {
    return answered + "its receipt did not echo the report's size (" + std::to_string(sentBytes) + " bytes)";
  }
  return std::nullopt;
}

bool deliveredThrough(const receiver::RelayedReport& report) {
  // With a recorded failure the answer is not looked at.
  return !report.failure && !receiptProblem(report.answer, report.status, report.reportId, report.digest, report.body.size());
}

std::string explainReachFailure(const receiver::ReachFailure& failure, const std::string& extraCaFile) {
  if (failure.problem != receiver::ReachProblem::UntrustedCertificate) return failure.text;
  if (extraCaFile.empty()) {
    return failure.text + "; pass the certificate of the CA that issued it with --ca-file";
  }
  return failure.text + ": neither the system's CAs nor " + extraCaFile + " (--ca-file) vouch for it";
}

std::string whyNotDelivered(std::string_view text, const std::optional<receiver::RelayedReport>& lastExchange,
                            const std::string& extraCaFile) {
  if (isFailedAttempt(text)) {
    if (!lastExchange) return "the upload did not reach the receiver (the device had no network, or the attempt was cut short)";
    if (lastExchange->failure) return explainReachFailure(*lastExchange->failure, extraCaFile);
    const auto& last = *lastExchange;
    // A valid receipt gives nullopt here although the probe reported failure, so the explanation
    // falls back to the time limit.
    return receiptProblem(last.answer, last.status, last.reportId, last.digest, last.body.size())
        .value_or("the receiver's receipt was valid, but the probe's attempt had already failed (it waits 30 s for "
                  "an answer to begin)");
  }
  if (text == status::kMissingConfiguration) return "the probe had no valid upload code, so it sent nothing";
  if (text == status::kSending) return "the drive ended while the report was still being sent";
  if (text == status::kHeld) return "the report was held but never sent";
  if (text == status::kDiscarded) return "the tester discarded the report";
  if (text == status::kNothingHeld) return "the measurement left no report to send";
  // Reached by any text that matches none of the statuses above exactly.
  return "the final status is not one the probe shows after an upload";
}

}  // namespace orn::tools
