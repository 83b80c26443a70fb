#pragma once
// A drive retold from the Runner's output lines (host_output.h): a sentence for each line worth
// telling a person, and the facts that decide how the drive went.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace orn::host {

struct ShownAlert {
  std::string title;
  std::string message;
};

class DriveTranscript {
 public:
  // Takes the next line; returns what to tell of it, or nullopt when it is not worth telling.
  std::optional<std::string> take(const nlohmann::ordered_json& line);

  // A button came on screen at some point of the drive.
  bool buttonAppeared() const noexcept { return buttonAppeared_; }
  // The host reached the end of the drive and said so.
  bool finished() const noexcept { return finished_; }
  // ... and every step ran as asked.
  bool allStepsRan() const noexcept { return allStepsRan_; }
  // The step that failed and why, as told.
  const std::optional<std::string>& failure() const noexcept { return failure_; }
  // The last alert shown.
  const std::optional<ShownAlert>& lastAlert() const noexcept { return lastAlert_; }

 private:
  std::optional<std::string> tell(const nlohmann::ordered_json& line);

  bool buttonAppeared_ = false;
  std::string buttonFrame_;  // where the last button that appeared or changed was, as told
  bool finished_ = false;
  bool allStepsRan_ = false;
  std::optional<std::string> failure_;
  std::optional<ShownAlert> lastAlert_;
};

}  // namespace orn::host
