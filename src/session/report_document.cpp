// The report document: assembled on the main thread when a measurement stops, encoded on the
// utility queue, and handed to the report upload back on the main thread.

#include "evidence/evidence.h"
#include "evidence/runtime_evidence.h"
#include "lock/lock_probe.h"
#include "pipeline/pipeline.h"
#include "platform/dispatch/background_queue.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/foundation/string.h"
#include "platform/kernel/device.h"
#include "platform/kernel/process.h"
#include "platform/runtime/runtime.h"
#include "session/report_encoder.h"
#include "session/session_internal.h"
#include "upload/report_upload.h"
#include "warning/warning_trace.h"

using nlohmann::ordered_json;
using namespace orn::session;

namespace {

constexpr const char* kTooLargeMessage = "Không tạo được báo cáo trong giới hạn dung lượng. Thử một lượt đo ngắn hơn.";

// Reads one entry of the main bundle's information dictionary. A missing key or a value that isn't
// a string gives "", so the report still has the member.
std::string infoString(const char* key) {
  using namespace orn::runtime;
  Object* bundle = send<Object*()>(lookUpClass("NSBundle"), sel("mainBundle"));
  Object* value = send<Object*(Object*)>(bundle, sel("objectForInfoDictionaryKey:"),
                                         autoreleased(make<orn::foundation::String>(key)));
  const auto* text = orn::foundation::valueAs<orn::foundation::String>(value);
  return text ? text->utf8() : std::string();
}

// Only the duration varies between measurements; the other entries come from constants.
ordered_json limitsObject(double duration) {
  return {{"durationSeconds", duration},
          {"detailedCaptureSeconds", kDetailCaptureSeconds},
          {"sampleSeconds", kDetailSampleSeconds},
          {"sparseHealthSeconds", kSparseSampleSeconds},
          {"maximumSamples", static_cast<std::uint64_t>(kMaximumSamples)},
          {"maximumEvents", static_cast<std::uint64_t>(kMaximumEvents)},
          {"maximumExportBytes", static_cast<std::uint64_t>(kMaximumExportBytes)},
          {"automaticWake", false},
          {"warningsEventDriven", true}};
}

}  // namespace

// Copies the measurement's state into one document on the main thread, so that the background
// encoding never touches the probe's fields. The encoded bytes come back through
// handEncodedReport.
void ORNProbe::buildReport(std::string_view reason) {
  ordered_json document = ordered_json::object();
  document["tool"] = "Orrindel";
  document["version"] = "0.1.8";
  // A failed device or process query leaves a placeholder of the same JSON type, "unknown" or 0,
  // instead of dropping the member.
  document["hardwareModel"] = orn::kernel::machineName().value_or("unknown");
  document["iOSVersion"] = orn::kernel::operatingSystemVersion();
  document["session"] = session_.value_or("");
  document["pid"] = orn::kernel::processIdentifier().value_or(0);
  document["startedAt"] = wallStarted_;
  // Both timestamps come from the wall clock, while the window is timed by sessionNow, so their
  // difference need not equal the duration if the wall clock is adjusted.
  document["stoppedAt"] = orn::dispatch::wallSeconds();
  document["stopReason"] = reason;
  document["appVersion"] = infoString("CFBundleShortVersionString");
  document["appBuild"] = infoString("CFBundleVersion");
  document["samples"] = lists_->samples;
  document["events"] = lists_->events;
  document["lockProbe"] = ORNLockSnapshot();
  // The encoder finds the entries it may drop by the keys "viewSnapshots" and "candidateClasses";
  // renaming either here alone would stop that list from being shortened.
  document["viewSnapshots"] = lists_->trees;
  // An inventory that isn't an array becomes an empty one, because the encoder shortens this
  // member only when it is an array.
  document["candidateClasses"] = lists_->inventory.is_array() ? lists_->inventory : ordered_json::array();
  document["warningTrace"] = ORNWarningTraceSnapshot();
  document["pipeline"] = ORNPipelineSnapshot();
  document["helperWarningTrace"] = optionalWarningTrace();
  document["timeline"] = ORNEvidenceSnapshot();
  document["passiveRuntime"] = ORNRuntimeEvidenceDiagnostics();
  document["cpuBasis"] = "whole Halvora process; 100 percent = one CPU core; diagnostic overhead included";
  document["gpsChanged"] = false;
  document["assertionAcquired"] = false;
  document["gpuMeasured"] = false;
  document["fpsMeasured"] = false;
  document["limits"] = limitsObject(duration_);
  document["interpretation"] =
      "No observed PiP controller is not proof that the floating view is absent. Background suspension can create "
      "gaps. Compare only stable phases under similar conditions.";

  // running_ is already false, so this flag is what keeps a new measurement from starting until
  // the encoding has finished. It is set before the button is refreshed.
  saving_ = true;
  ensureButton();

  // Must be taken before the document is moved into the task. The get succeeds because the member
  // is written as a string even without a session.
  std::string session = document["session"].get<std::string>();
  orn::dispatch::utilityAsync([document = std::move(document), session = std::move(session),
                               weak = std::weak_ptr<ORNProbe>(std::static_pointer_cast<ORNProbe>(strong()))]() mutable {
    // When the text exceeds the limit even with every removable entry gone, success is false and
    // the bytes hold the oversized text, which is then not uploaded.
    EncodedReport encoded = encodeReport(document, kMaximumExportBytes);
    orn::dispatch::mainAsync([weak, encoded = std::move(encoded), session = std::move(session)]() mutable {
      // If the probe no longer exists, the encoded report is dropped.
      if (auto probe = weak.lock()) probe->handEncodedReport(encoded.success, std::move(encoded.bytes), session);
    });
  });
}

void ORNProbe::handEncodedReport(bool success, std::string bytes, std::string session) {
  // Cleared on both outcomes, so a failed report doesn't block the next measurement.
  saving_ = false;
  if (success) {
    ORNReportUpload& upload = ORNReportUpload::shared();
    // Sending follows only an accepted report. A refusal falls through to the same message as an
    // encoding over the limit.
    if (upload.acceptData(bytes, session)) {
      upload.send();
      ensureButton();
      return;
    }
  }
  message(kTooLargeMessage);
  ensureButton();
}
