// The report server taking reports in: a 6 MiB report over TLS (the digest checked, the report
// committed to SQLite before the 201) beside hashing the same bytes and writing them to a file,
// synced as the store syncs its commits (the anchor); and 50 uploads of 1 MiB at once, every one
// of which must be answered 201. The client is libcurl, as the probe's: a new connection and a
// full TLS handshake for every upload, the body sent from the caller's memory. Run with
// repetitions, the path and its anchor are interleaved (--benchmark_enable_random_interleaving,
// on by default here), so that both meet the same state of the machine. The goal of the 6 MiB
// path is at most twice its anchor.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launch/private_directory.h"
#include "platform/crypto/sha256.h"
#include "platform/net/curl_handles.h"
#include "receiver/report_server.h"
#include "receiver/report_store.h"
#include "receiver/throwaway_ca.h"
#include "receiver/upload_verification.h"

namespace {

namespace receiver = orn::receiver;

constexpr std::size_t kSixMebibytes = 6 * 1024 * 1024;
constexpr std::size_t kOneMebibyte = 1024 * 1024;
constexpr int kConcurrentUploads = 50;

std::string report(std::size_t size) {
  const std::string head = R"({"padding":")";
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'r') + tail;
}

// A different lower-case UUID for every upload of the program's run.
std::string nextReportId() {
  static std::atomic<unsigned long long> counter{0};
  std::array<char, 37> text{};
  std::snprintf(text.data(), text.size(), "00000000-0000-4000-8000-%012llx", counter.fetch_add(1) + 1);
  return text.data();
}

// A report server on loopback in front of SQLite in a folder of its own, and a code to send with.
class Receiver {
 public:
  Receiver()
      : ca_(directory_.path(), "bench"),
        store_(receiver::openReportStore({directory_.path(), ""}, receiver::StoreAccess::ReadWrite)),
        code_(receiver::freshUploadCode()) {
    receiver::ReportServerSettings settings;
    settings.port = 0;
    settings.identity = ca_.issueServerIdentity();
    settings.reportsPerMinute = 1e9;
    server_ = std::make_unique<receiver::ReportServer>(settings, receiver::UploadCodes({code_}), *store_,
                                                       [](const std::string&) {});
    url_ = "https://127.0.0.1:" + std::to_string(server_->port()) + std::string(receiver::kReportPath);
  }

  // Uploads `body` under a new identifier on a connection of its own; the HTTP status, 0 for none.
  int upload(const std::string& body, const std::string& digest) const {
    using orn::net::detail::CurlEasy;
    using orn::net::detail::CurlList;
    const CurlEasy easy(curl_easy_init());
    CurlList headers;
    const std::array<std::string, 5> lines{"Content-Type: application/json", "Expect:", "X-Probe-Code: " + code_,
                                           "X-Report-ID: " + nextReportId(), "X-Report-SHA256: " + digest};
    for (const std::string& header : lines) {
      curl_slist* appended = curl_slist_append(headers.get(), header.c_str());
      if (appended == nullptr) return 0;
      static_cast<void>(headers.release());
      headers.reset(appended);
    }
    const auto discard = +[](char*, std::size_t size, std::size_t count, void*) { return size * count; };
    const bool set =
        easy && curl_easy_setopt(easy.get(), CURLOPT_URL, url_.c_str()) == CURLE_OK &&
        curl_easy_setopt(easy.get(), CURLOPT_CAINFO, ca_.certificateFile().c_str()) == CURLE_OK &&
        curl_easy_setopt(easy.get(), CURLOPT_SSL_SESSIONID_CACHE, 0L) == CURLE_OK &&
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.data()) == CURLE_OK &&
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
        curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, discard) == CURLE_OK;
    long status = 0;
    if (!set || curl_easy_perform(easy.get()) != CURLE_OK ||
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
      return 0;
    }
    return static_cast<int>(status);
  }

 private:
  orn::host::PrivateDirectory directory_;
  receiver::ThrowawayCa ca_;
  std::unique_ptr<receiver::ReportStore> store_;
  std::string code_;
  std::unique_ptr<receiver::ReportServer> server_;
  std::string url_;
};

void BM_ReceiveSixMebibyteReport(benchmark::State& state) {
  const Receiver receiver;
  const std::string body = report(kSixMebibytes);
  const std::string digest = orn::crypto::sha256Hex(body);
  for (auto _ : state) {
    if (const int status = receiver.upload(body, digest); status != 201) {
      state.SkipWithError(("the receiver answered " + std::to_string(status)).c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReceiveSixMebibyteReport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: what keeping a report costs at the least, its digest and its bytes on disk.
void BM_HashAndWriteSixMebibytes(benchmark::State& state) {
  const orn::host::PrivateDirectory directory;
  const std::string path = (directory.path() / "report.json").string();
  const std::string body = report(kSixMebibytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(orn::crypto::sha256Hex(body));
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = file >= 0 && ::write(file, body.data(), body.size()) == static_cast<ssize_t>(body.size()) &&
                         ::fdatasync(file) == 0;
    if (file >= 0) ::close(file);
    if (!written) {
      state.SkipWithError("cannot write the report file");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_HashAndWriteSixMebibytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The store's share of the path: the 6 MiB report committed to SQLite alone, back to back, so that
// each commit also waits for the checkpoint of the report before it.
void BM_KeepSixMebibytesInSqlite(benchmark::State& state) {
  const orn::host::PrivateDirectory directory;
  const auto store = receiver::openReportStore({directory.path(), ""}, receiver::StoreAccess::ReadWrite);
  const std::string body = report(kSixMebibytes);
  const std::string digest = orn::crypto::sha256Hex(body);
  for (auto _ : state) {
    const std::string id = nextReportId();
    if (store->keep({id, digest, body, {}}).verdict != receiver::StoreVerdict::Stored) {
      state.SkipWithError("the report was not stored");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_KeepSixMebibytesInSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FiftyConcurrentUploadsOfOneMebibyte(benchmark::State& state) {
  const Receiver receiver;
  const std::string body = report(kOneMebibyte);
  const std::string digest = orn::crypto::sha256Hex(body);
  for (auto _ : state) {
    std::atomic<int> failures{0};
    std::atomic<int> lastFailure{0};
    std::vector<std::thread> uploads;
    for (int i = 0; i < kConcurrentUploads; ++i) {
      uploads.emplace_back([&] {
        if (const int status = receiver.upload(body, digest); status != 201) {
          failures.fetch_add(1);
          lastFailure.store(status);
        }
      });
    }
    for (std::thread& upload : uploads) upload.join();
    if (failures.load() != 0) {
      state.SkipWithError((std::to_string(failures.load()) + " of 50 uploads failed (last answer " +
                           std::to_string(lastFailure.load()) + ")")
                              .c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kConcurrentUploads * body.size()));
}
BENCHMARK(BM_FiftyConcurrentUploadsOfOneMebibyte)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Interleaving is on unless the command line says otherwise.
int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<char*> arguments(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave.data());
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
