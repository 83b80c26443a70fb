#pragma once
// Running one exchange to its end on the calling thread.

#include <atomic>

#include "platform/net/curl_handles.h"
#include "platform/net/https_request.h"

namespace orn::net::detail {

// `multi` is the handle that a cancel wakes with curl_multi_wakeup; `cancelled` is looked at
// whenever the transfer wakes, so a cancel takes effect at once.
HttpsCompletion runExchange(const HttpsRequest& request, CURLM* multi, const std::atomic<bool>& cancelled);

}  // namespace orn::net::detail
