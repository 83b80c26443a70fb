#pragma once
// One HTTPS exchange on libcurl, run on a worker thread of its own.
//
// Each task uses a new client: nothing is shared with or persisted for another exchange (no
// cookies, no cache, no credentials, no TLS session or connection reuse). Redirects are not
// followed: a 3xx answer completes the task. The server's certificate and name are always
// verified, against the system trust store plus the request's extra CA file. While the device has
// no network (network.h) the exchange fails at once with CannotConnect.
//
// The completion is delivered exactly once, on the main queue, unless the task is destroyed
// first. While the exchange runs it holds a WorkInFlight, so the virtual main loop waits for it in
// real time instead of jumping its clock.

#include <functional>
#include <memory>
#include <thread>

#include "platform/net/https_request.h"

namespace orn::net {

class HttpsTask {
 public:
  using CompletionHandler = std::function<void(HttpsCompletion)>;

  // Starts the exchange at once; `onComplete` runs on the main thread.
  static std::unique_ptr<HttpsTask> start(HttpsRequest request, CompletionHandler onComplete);

  // Destroying the task cancels the exchange and drops its completion if it was not delivered
  // yet. It waits for the worker, which a cancelled exchange releases at once.
  ~HttpsTask();
  HttpsTask(const HttpsTask&) = delete;
  HttpsTask& operator=(const HttpsTask&) = delete;

  // From any thread. The exchange stops at once and completes with TransportErrorKind::Cancelled,
  // unless it had already finished.
  void cancel() noexcept;

  struct Shared;  // what the task, its worker and its posted completion share
  class Key {      // only start() makes tasks
    explicit Key() = default;
    friend class HttpsTask;
  };
  HttpsTask(Key, std::shared_ptr<Shared> shared);

 private:
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

}  // namespace orn::net
