#pragma once

#include <future>

#include "receiver/report_receiver.h"

namespace orn::support {

// Holds a receiver's answers until the test opens the gate, so that an exchange stays in flight
// for as long as the test needs. It opens itself when it goes, so a receiver never waits for it
// forever; declare it after the receiver.
class ReplyGate {
 public:
  ReplyGate() = default;
  ~ReplyGate() { open(); }
  ReplyGate(const ReplyGate&) = delete;
  ReplyGate& operator=(const ReplyGate&) = delete;

  void open() {
    if (!opened_) promise_.set_value();
    opened_ = true;
  }
  // Blocks the calling thread (a receiver's, or a background task's) until the gate opens.
  void wait() const { openedFuture_.wait(); }

  // A responder that waits for the gate, then answers with the valid receipt.
  receiver::ReportReceiver::Responder thenValidReceipt() const {
    return [future = openedFuture_](const receiver::ReceivedUpload& upload) {
      future.wait();
      return receiver::ReportReceiver::validReceipt(upload);
    };
  }

 private:
  std::promise<void> promise_;
  std::shared_future<void> openedFuture_ = promise_.get_future().share();
  bool opened_ = false;
};

}  // namespace orn::support
