#pragma once

#include <string>

#include "launch/private_directory.h"
#include "receiver/report_receiver.h"
#include "receiver/throwaway_ca.h"

namespace orn::support {

// A report receiver on loopback whose certificate comes from a throwaway CA of its own; a client
// that trusts caFile() reaches it over verified TLS.
class LoopbackReceiver {
 public:
  explicit LoopbackReceiver(const std::string& uploadCode);

  receiver::ReportReceiver& receiver() noexcept { return receiver_; }
  const std::filesystem::path& caFile() const noexcept { return ca_.certificateFile(); }
  const std::filesystem::path& directory() const noexcept { return directory_.path(); }

 private:
  host::PrivateDirectory directory_;
  receiver::ThrowawayCa ca_;
  receiver::ReportReceiver receiver_;
};

}  // namespace orn::support
