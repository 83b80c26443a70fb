#pragma once

#include <string>

#include "support/report_receiver.h"
#include "support/temporary_directory.h"
#include "support/throwaway_ca.h"

namespace orn::support {

// A report receiver on loopback whose certificate comes from a throwaway CA of its own; a client
// that trusts caFile() reaches it over verified TLS.
class LoopbackReceiver {
 public:
  explicit LoopbackReceiver(const std::string& uploadCode);

  ReportReceiver& receiver() noexcept { return receiver_; }
  const std::filesystem::path& caFile() const noexcept { return ca_.certificateFile(); }
  const std::filesystem::path& directory() const noexcept { return directory_.path(); }

 private:
  TemporaryDirectory directory_;
  ThrowawayCa ca_;
  ReportReceiver receiver_;
};

}  // namespace orn::support
