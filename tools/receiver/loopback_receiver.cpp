/*
 * Builds in member order: the directory, the CA that works in it, then the receiver with the
 * identity that CA issues.
 */
#include "receiver/loopback_receiver.h"

namespace orn::receiver {

LoopbackReceiver::LoopbackReceiver(const std::string& uploadCode)
    : ca_(directory_.path(), "loopback"), receiver_(ca_.issueServerIdentity(), uploadCode) {}

}  // namespace orn::receiver
