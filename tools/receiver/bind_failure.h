#pragma once
// Why an address cannot be listened on, in the system's words: the HTTPS library reports only that
// binding failed, so the bind is tried again here to learn the reason.

#include <string>

namespace orn::receiver {

// The system's reason ("Permission denied", "Address already in use", "Cannot assign requested
// address", or the resolver's message) for which a TCP socket cannot be bound to `host` and
// `port`; "unknown reason" when the bind succeeds now.
std::string whyCannotBind(const std::string& host, int port);

}  // namespace orn::receiver
