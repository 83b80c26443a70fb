/*
 * Builds directory, CA and receiver in member order, as each needs the one before.
 */
#include "support/loopback_receiver.h"

namespace orn::support {

LoopbackReceiver::LoopbackReceiver(const std::string& uploadCode)
    : ca_(directory_.path(), "loopback"), receiver_(ca_.issueServerIdentity(), uploadCode) {}

}  // namespace orn::support
