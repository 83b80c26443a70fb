#pragma once

#include "receiver/report_receiver.h"
#include "support/gate.h"

namespace orn::support {

// Holds a receiver's answers until the test opens the gate, so that an exchange stays in flight
// for as long as the test needs. It opens itself when it goes, so a receiver never waits for it
// forever; declare it after the receiver.
class ReplyGate : public Gate {
 public:
  // A responder that waits for the gate, then answers with the valid receipt.
  receiver::ReportReceiver::Responder thenValidReceipt() const {
    return [future = openedFuture()](const receiver::ReceivedUpload& upload) {
      future.wait();
      return receiver::ReportReceiver::validReceipt(upload);
    };
  }
};

}  // namespace orn::support
