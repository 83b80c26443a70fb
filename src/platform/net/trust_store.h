#pragma once
// Which certificate authorities an exchange trusts: the system store, plus a deployment's extra CA.

#include <optional>
#include <string>

#include "platform/net/curl_handles.h"
#include "platform/net/https_request.h"

namespace orn::net::detail {

// With no extra CA file curl keeps its own system store. With one, the handle gets a single bundle
// holding the system store's certificates followed by the extra ones, so that both stay trusted
// (an extra CA file given to curl alone would replace the system store). An extra file that cannot
// be read, is larger than kLargestExtraCaFile or holds no certificate is an error: a misconfigured
// deployment must not fall back to something else quietly.
std::optional<TransportError> applyTrust(CURL* easy, const std::string& extraCaFile);

}  // namespace orn::net::detail
