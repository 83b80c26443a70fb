#pragma once

#include <filesystem>
#include <string>

#include "launch/private_directory.h"
#include "receiver/report_receiver.h"
#include "receiver/throwaway_ca.h"

namespace orn::receiver {

// A report receiver on loopback whose certificate comes from a throwaway CA of its own; a client
// that trusts caFile() reaches it over verified TLS.
class LoopbackReceiver {
 public:
  explicit LoopbackReceiver(const std::string& uploadCode);

  ReportReceiver& receiver() noexcept { return receiver_; }
  const ReportReceiver& receiver() const noexcept { return receiver_; }
  const std::filesystem::path& caFile() const noexcept { return ca_.certificateFile(); }
  const std::filesystem::path& directory() const noexcept { return directory_.path(); }

 private:
  host::PrivateDirectory directory_;
  ThrowawayCa ca_;
  ReportReceiver receiver_;
};

}  // namespace orn::receiver
