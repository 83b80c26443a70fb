#include "platform/net/https_task.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/dispatch/main_queue.h"
#include "platform/net/exchange.h"
#include "platform/net/network.h"

namespace orn::net {

struct HttpsTask::Shared {
  CompletionHandler onComplete;  // main thread only
  detail::CurlMulti multi;       // the worker transfers on it; cancel() wakes it
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  bool abandoned = false;  // guarded by mutex: the task is gone, its completion is not wanted
};

namespace {

// On the worker: the exchange, then its completion posted to the main queue. The hold on the
// main loop ends only after the post, so the virtual clock cannot jump in between.
void runOnWorker(const std::shared_ptr<HttpsTask::Shared>& shared, const HttpsRequest& request,
                 std::unique_ptr<dispatch::WorkInFlight> hold) {
  HttpsCompletion completion;
  if (networkReachable()) {
    completion = detail::runExchange(request, shared->multi.get(), shared->cancelled);
  } else {
    completion.error = TransportError{TransportErrorKind::CannotConnect, "the device has no network connection"};
  }
  const std::lock_guard lock(shared->mutex);
  if (!shared->abandoned) {
    dispatch::mainAsync([shared, completion = std::move(completion)]() mutable {
      if (shared->abandoned || !shared->onComplete) return;
      const HttpsTask::CompletionHandler onComplete = std::move(shared->onComplete);
      onComplete(std::move(completion));
    });
  }
  hold.reset();
}

}  // namespace

HttpsTask::HttpsTask(Key, std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

std::unique_ptr<HttpsTask> HttpsTask::start(HttpsRequest request, CompletionHandler onComplete) {
  detail::initialiseCurlOnce();
  auto shared = std::make_shared<Shared>();
  shared->onComplete = std::move(onComplete);
  shared->multi.reset(curl_multi_init());
  if (!shared->multi) throw std::runtime_error("libcurl could not make a transfer handle");

  auto task = std::make_unique<HttpsTask>(Key{}, shared);
  auto hold = std::make_unique<dispatch::WorkInFlight>();
  task->worker_ = std::thread([shared, request = std::move(request), hold = std::move(hold)]() mutable {
    runOnWorker(shared, request, std::move(hold));
  });
  return task;
}

HttpsTask::~HttpsTask() {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->abandoned = true;
  }
  cancel();
  if (worker_.joinable()) worker_.join();
}

void HttpsTask::cancel() noexcept {
  shared_->cancelled.store(true, std::memory_order_release);
  curl_multi_wakeup(shared_->multi.get());
}

}  // namespace orn::net
