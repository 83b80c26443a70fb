#pragma once
// ORNReportUpload: the single owner of a finished report until its delivery is confirmed.
//
// It holds at most one report in memory, sends it with the upload protocol, keeps it after a failed
// attempt so the tester can send it again (never automatically), and publishes a one-line status
// text for the floating control's menu. Nothing is written to disk. Every operation belongs to the
// main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/background_task.h"
#include "platform/net/https_task.h"
#include "platform/runtime/object.h"
#include "upload/upload_protocol.h"

class ORNReportUpload final : public orn::runtime::Object {
 public:
  static constexpr std::size_t kSmallestReport = 64;
  static constexpr std::size_t kLargestReport = 6'291'456;

  // The process's instance, made on first use (thread-safe) and never released.
  static ORNReportUpload& shared();

  // Nothing held, status "Chưa có báo cáo chờ gửi.". Tests make instances of their own.
  ORNReportUpload();
  ~ORNReportUpload() override;

  bool busy() const noexcept { return busy_; }
  bool pending() const noexcept { return data_ != nullptr; }
  const std::string& status() const noexcept { return status_; }
  // Called after every status change, once the new text is in place.
  const std::function<void()>& changed() const noexcept { return changed_; }
  void setChanged(std::function<void()> callback) { changed_ = std::move(callback); }

  // Offers a finished report; `session` is its session identifier (UUID text, either case).
  // Holds a private copy and returns true; refuses (false, no status change) a report outside 64 to
  // 6 291 456 bytes, a session that is not a UUID, or any offer while a report is held or sent.
  bool acceptData(std::string_view data, std::string_view session);

  // Starts one attempt for the held report; nothing while one runs or nothing is held. An invalid
  // upload code or endpoint shows the configuration text and keeps the report.
  void send();

  // Drops the held report, unless an attempt runs (then nothing changes).
  void discard();

  // Ends the attempt's background task; a second call does nothing.
  void endBackground();

  // The outcome of the last attempt that completed, for tools that report the HTTP status.
  const std::optional<ORNUploadOutcome>& lastOutcome() const noexcept { return lastOutcome_; }

 private:
  void update(std::string_view text);
  void startRequest(ORNUploadAttempt attempt);
  void finish(ORNUploadOutcome outcome);
  void backgroundTimeExpired();
  std::weak_ptr<ORNReportUpload> weakSelf();

  std::shared_ptr<const std::string> data_;
  std::optional<std::string> reportID_;
  std::string status_;
  bool busy_ = false;
  // The attempt's HTTP client and its task in one: each exchange has a client of its own.
  std::unique_ptr<orn::net::HttpsTask> task_;
  orn::dispatch::BackgroundTaskId background_ = orn::dispatch::kInvalidBackgroundTask;
  std::function<void()> changed_;
  // Background time ran out before the request was made: the attempt ends without making it.
  bool cancelledBeforeRequest_ = false;
  std::optional<ORNUploadOutcome> lastOutcome_;
};
