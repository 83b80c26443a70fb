/*
 * Takes one finished report through acceptance, sending and confirmed delivery. send() fixes the
 * report and settings in an attempt, has the digest computed on a background queue, and returns to
 * the main queue, where startRequest() makes the HTTPS request; each started attempt whose
 * instance still lives ends in finish(). busy_ spans that whole path and blocks new offers, sends
 * and discards, so the held report cannot change under an attempt. Queued work holds the instance
 * weakly, and a background task covers the attempt until it ends or its time runs out.
 */
#include "upload/report_upload.h"

#include <dlfcn.h>

#include <exception>
#include <vector>

#include "common/never_destroyed.h"
#include "platform/dispatch/background_queue.h"
#include "platform/dispatch/main_queue.h"
#include "platform/foundation/string.h"
#include "platform/net/https_url.h"
#include "platform/runtime/assertion.h"
#include "platform/runtime/class.h"
#include "platform/uuid/uuid.h"
#include "upload/upload_status.h"

namespace status = orn::upload::status;

namespace {

constexpr std::string_view kBackgroundTaskName = "Halvora test report";

void assertUploadOnMainThread() {
  orn::runtime::assertMainThread("upload state belongs to main thread", "ReportUpload");
}

// The probe's image: the library that holds this code.
std::string probeImagePath() {
  // The address of this very function identifies the image; dladdr returns 0 on failure, which
  // gives an empty path.
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&probeImagePath), &info) != 0 && info.dli_fname) return info.dli_fname;
  return {};
}

// Registration runs once, on first use, since a function-local static is initialised once even
// with several threads. The second strings are Objective-C type encodings, such as B for a bool
// and @? for a block.
orn::runtime::Class* reportUploadClass() {
  static orn::runtime::Class* cls = [] {
    std::vector<orn::runtime::Ivar> ivars = {
        {"_data", "@\"NSData\""},
        {"_reportID", "@\"NSString\""},
        {"_status", "@\"NSString\""},
        {"_busy", "B"},
        {"_session", "@\"NSURLSession\""},
        {"_task", "@\"NSURLSessionDataTask\""},
        {"_background", "Q"},
        {"_changed", "@?"},
    };
    auto* registered = orn::runtime::registerClass("ORNReportUpload", orn::runtime::rootClass(), probeImagePath(),
                                                   std::move(ivars));
    return registered != nullptr ? registered : orn::runtime::lookUpClass("ORNReportUpload");
  }();
  return cls;
}

bool validCode(const std::string& code) {
  const auto text = orn::runtime::make<orn::foundation::String>(code);
  return ORNValidUploadCode(text.get());
}

}  // namespace

ORNReportUpload& ORNReportUpload::shared() {
  // The instance outlives static destruction at exit, when an attempt may still be in flight.
  static const orn::NeverDestroyed<std::shared_ptr<ORNReportUpload>> instance(orn::runtime::make<ORNReportUpload>());
  return **instance;
}

ORNReportUpload::ORNReportUpload() : Object(reportUploadClass()), status_(status::kNothingHeld) {}

// Background time is not left running by an instance that goes (tests make and drop instances).
ORNReportUpload::~ORNReportUpload() { endBackground(); }

bool ORNReportUpload::acceptData(std::string_view data, std::string_view session) {
  assertUploadOnMainThread();
  const auto sessionId = orn::uuid::Uuid::parse(session);
  if (data_ != nullptr) return false;  // the held report is never replaced
  if (!sessionId || busy_) return false;
  if (data.size() < kSmallestReport || data.size() > kLargestReport) return false;
  data_ = std::make_shared<const std::string>(data);
  // Kept in lower case because the receipt check compares the echoed identifier with case.
  reportID_ = sessionId->lower();
  update(status::kHeld);
  return true;
}

void ORNReportUpload::send() {
  assertUploadOnMainThread();
  if (busy_ || data_ == nullptr) return;
  ORNUploadSettings settings = ORNUploadSettingsInEffect();
  if (!validCode(settings.uploadCode) || !orn::net::isHttpsUrl(settings.endpoint)) {
    update(status::kMissingConfiguration);
    return;
  }
  // Set before update(), whose callback may call back into this object: a nested send() or
  // discard() then does nothing.
  busy_ = true;
  cancelledBeforeRequest_ = false;
  update(status::kSending);

  background_ = orn::dispatch::beginBackgroundTask(std::string(kBackgroundTaskName), [weak = weakSelf()] {
    if (const auto self = weak.lock()) self->backgroundTimeExpired();
  });

  ORNUploadAttempt attempt{data_, *reportID_, std::string(), std::move(settings)};
  // Hashing up to 6 MiB stays off the main thread. The weak handle is only passed along here and
  // locked on the main queue, so this block never holds the last reference to the instance.
  orn::dispatch::utilityAsync([weak = weakSelf(), attempt = std::move(attempt)]() mutable {
    attempt.digest = ORNReportDigest(*attempt.body);
    orn::dispatch::mainAsync([weak = std::move(weak), attempt = std::move(attempt)]() mutable {
      if (const auto self = weak.lock()) self->startRequest(std::move(attempt));
    });
  });
}

void ORNReportUpload::startRequest(ORNUploadAttempt attempt) {
  if (cancelledBeforeRequest_) {
    finish(ORNUploadOutcome{false, 0});
    return;
  }
  // Built first, because the completion below takes attempt by move; it keeps it to compare the
  // receipt with what was sent.
  orn::net::HttpsRequest request = ORNUploadRequest(attempt);
  try {
    task_ = orn::net::HttpsTask::start(
        std::move(request), [weak = weakSelf(), attempt = std::move(attempt)](orn::net::HttpsCompletion completion) {
          if (const auto self = weak.lock()) self->finish(ORNUploadOutcomeOf(completion, attempt));
        });
  } catch (const std::exception&) {
    // No client could be made (no thread, no memory): a failed attempt like any transport error,
    // rather than one that never ends.
    finish(ORNUploadOutcome{false, 0});
  }
}

// The state is settled before update() comes last, since its callback may start a new attempt at
// once; ending the background task after that would end the new one. A 507, for example, leaves
// the report held and shows the server-full text.
void ORNReportUpload::finish(ORNUploadOutcome outcome) {
  busy_ = false;
  task_.reset();
  endBackground();
  lastOutcome_ = outcome;
  if (outcome.accepted) {
    data_.reset();
    reportID_.reset();
    update(status::kDelivered);
  } else {
    update(status::failed(ORNClassifyUploadFailure(outcome.statusCode)));
  }
}

// With no request yet there is nothing to cancel, so a flag makes startRequest() end the attempt.
// The background task ends here without waiting for the completion, and the later call from
// finish() finds it already ended.
void ORNReportUpload::backgroundTimeExpired() {
  if (task_ != nullptr) {
    task_->cancel();  // completes as a transport error: not accepted, class not sent
  } else if (busy_) {
    cancelledBeforeRequest_ = true;
  }
  endBackground();
}

void ORNReportUpload::discard() {
  assertUploadOnMainThread();
  if (busy_) return;
  data_.reset();
  reportID_.reset();
  update(status::kDiscarded);
}

void ORNReportUpload::endBackground() {
  if (background_ == orn::dispatch::kInvalidBackgroundTask) return;
  const orn::dispatch::BackgroundTaskId ending = background_;
  // Cleared before the call, so a repeated or nested call returns early and no identifier is ended
  // twice.
  background_ = orn::dispatch::kInvalidBackgroundTask;
  orn::dispatch::endBackgroundTask(ending);
}

void ORNReportUpload::update(std::string_view text) {
  status_ = text;
  // The callback runs from a copy: it may replace changed_ through setChanged(), which would
  // otherwise destroy the function while it runs.
  if (const std::function<void()> callback = changed_) callback();
}

std::weak_ptr<ORNReportUpload> ORNReportUpload::weakSelf() {
  return std::static_pointer_cast<ORNReportUpload>(strong());
}
