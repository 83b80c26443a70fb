// Attacks on `orrindel receive`, on loopback only and bounded in count and time, measured from
// outside the receiver's process: its resident memory and open descriptors from /proc, the good
// uploads' answers and times. Each scenario prints one JSON row for scripts/bench.
//
// Usage: receiver_attack ORRINDEL SCENARIO [--scale F]
//   idle        10 000 idle TLS connections and 100 slow heads while 100 good 1 MiB uploads run
//   headers     a 16 MiB header line, then 100 000 header lines
//   concurrent  200 concurrent uploads of 1 MiB
//   drain       SIGTERM with 1 000 slow connections open and 20 uploads in flight
// --scale multiplies the attack's counts (1 by default), for a quick run.

#include <curl/curl.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "launch/private_directory.h"
#include "platform/crypto/sha256.h"
#include "platform/net/curl_handles.h"
#include "receiver/report_store.h"
#include "receiver/upload_verification.h"
#include "support/raw_https.h"
#include "support/running_program.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orn::support::RawHttpsConnection;

constexpr std::size_t kOneMebibyte = 1024 * 1024;

// The padding fills whatever the JSON around it leaves, so the body is exactly `size` bytes: for 1
// MiB and seed 5 the head takes 21 bytes, the tail 2 and the padding 1048553. `size` must be at
// least head plus tail, since the subtraction is unsigned. The seed makes the bodies of different
// uploads differ, and so their digests.
std::string report(std::size_t size, std::size_t seed) {
  const std::string head = R"({"seed":)" + std::to_string(seed) + R"(,"padding":")";
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'r') + tail;
}

// The number plus one becomes the last twelve hexadecimal digits, so number 0 ends in 000000000001
// and number 1000 in 0000000003e9. Distinct numbers give distinct identifiers, which lets drain
// look its reports up again by number alone. The array holds 36 characters and the terminating
// zero.
std::string reportId(std::size_t number) {
  std::array<char, 37> text{};
  std::snprintf(text.data(), text.size(), "00000000-0000-4000-8000-%012zx", number + 1);
  return text.data();
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// `orrindel receive` on a port of loopback the system picks, with SQLite in a folder of its own.
class Receiver {
 public:
  Receiver(const std::string& orrindel, const std::vector<std::string>& options) : code_(orn::receiver::freshUploadCode()) {
    // The temporary stream closes at the end of this statement, so the code is on disk before the
    // program that reads it starts.
    std::ofstream(directory_.path() / "codes") << code_ << '\n';
    // Port 0 leaves the choice to the system, and the loop below learns the port from the
    // program's output. The rate given here is far above the number of uploads a scenario makes. A
    // scenario's own options follow these.
    std::vector<std::string> arguments{orrindel, "receive", "--data", (directory_.path() / "data").string(), "--codes",
                                       (directory_.path() / "codes").string(), "--listen", "127.0.0.1:0",
                                       "--reports-per-minute", "1000000"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    program_ = std::make_unique<orn::support::RunningProgram>(arguments);
    // The port's line has to come before the one naming the certificate file, because the loop
    // stops at the latter. If the output ends first, the check after the loop throws instead of
    // leaving a scenario with port 0.
    while (auto line = program_->readLine()) {
      if (line->starts_with("Receiving reports at https://127.0.0.1:")) {
        port_ = std::stoi(line->substr(std::string("Receiving reports at https://127.0.0.1:").size()));
      }
      if (const std::size_t at = line->find("--ca-file "); at != std::string::npos) {
        // "--ca-file " is 10 characters long; the rest of the line is the path.
        caFile_ = line->substr(at + 10);
        break;
      }
    }
    if (port_ == 0 || caFile_.empty()) throw std::runtime_error("orrindel receive did not start");
  }

  int port() const { return port_; }
  const std::string& caFile() const { return caFile_; }
  std::filesystem::path dataDirectory() const { return directory_.path() / "data"; }
  orn::support::RunningProgram& program() { return *program_; }

  // Resident memory in bytes, from /proc.
  std::uint64_t rss() const {
    // The line reads like "VmRSS:   5120 kB": stoull skips the blanks, stops at the unit, and the
    // factor 1024 gives 5242880 bytes. Without such a line the result is 0, which cannot raise a
    // peak.
    std::ifstream status("/proc/" + std::to_string(program_->pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
  }

  std::size_t descriptors() const {
    std::size_t count = 0;
    if (DIR* folder = ::opendir(("/proc/" + std::to_string(program_->pid()) + "/fd").c_str())) {
      while (::readdir(folder) != nullptr) ++count;
      ::closedir(folder);
    }
    // The folder also lists "." and "..", which are not descriptors.
    return count - 2;
  }

  // Uploads a report of `size` bytes under identifier number `number`; the status, and the time taken.
  std::pair<int, double> upload(std::size_t size, std::size_t number) const {
    const std::string body = report(size, number);
    // The clock starts once the body is built, so the time covers hashing it, the TLS handshake,
    // the transfer and the answer. Each call makes its own curl handle and therefore its own
    // connection.
    const auto start = Clock::now();
    const orn::net::detail::CurlEasy easy(curl_easy_init());
    const std::string url = "https://127.0.0.1:" + std::to_string(port_) + std::string(orn::receiver::kReportPath);
    // "Expect:" with nothing after it removes curl's own Expect header, so the body is not held
    // back waiting for a 100 Continue.
    const std::array<std::string, 5> lines{"Content-Type: application/json", "Expect:", "X-Probe-Code: " + code_,
                                           "X-Report-ID: " + reportId(number),
                                           "X-Report-SHA256: " + orn::crypto::sha256Hex(body)};
    curl_slist* headers = nullptr;
    for (const std::string& line : lines) headers = curl_slist_append(headers, line.c_str());
    const orn::net::detail::CurlList headerList(headers);
    // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
    // needs. Returning the full size tells curl that all was consumed; a smaller figure would fail
    // the transfer.
    const auto discard = +[](char*, std::size_t unit, std::size_t count, void*) { return unit * count; };
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_CAINFO, caFile_.c_str());
    // Uploads run on several threads at once, so curl must not use signals for its timeouts.
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers);
    // curl keeps this pointer without copying the bytes, so `body` has to live until the transfer
    // ends.
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, discard);
    // Stays 0 when the transfer fails, which runUploads counts as a failure like any status other
    // than 201.
    long status = 0;
    if (curl_easy_perform(easy.get()) == CURLE_OK) curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    return {static_cast<int>(status), seconds(Clock::now() - start)};
  }

  // The head of an upload of `size` bytes under identifier number `number`, and its body.
  std::pair<std::string, std::string> rawUpload(std::size_t size, std::size_t number) const {
    // Content-Length announces the whole body, so a caller that sends the head and only part of
    // the body leaves the upload in flight.
    std::string body = report(size, number);
    std::string head = "POST " + std::string(orn::receiver::kReportPath) +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nX-Probe-Code: " + code_ +
                       "\r\nX-Report-ID: " + reportId(number) + "\r\nX-Report-SHA256: " + orn::crypto::sha256Hex(body) +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return {std::move(head), std::move(body)};
  }

 private:
  // Members are destroyed in reverse order, so the program goes before the directory that holds
  // its codes and data.
  orn::host::PrivateDirectory directory_;
  std::string code_;
  std::unique_ptr<orn::support::RunningProgram> program_;
  int port_ = 0;
  std::string caFile_;
};

// The receiver's largest resident memory while it lives.
class PeakMemory {
 public:
  // The thread keeps a reference to the receiver, so the receiver must outlive this object; the
  // scenarios declare it first. Samples are 20 ms apart, and a shorter spike can go unseen.
  explicit PeakMemory(const Receiver& receiver)
      : sampler_([this, &receiver](std::stop_token stop) {
          while (!stop.stop_requested()) {
            // Load and store need not be one atomic step, as this thread is the only writer.
            peak_.store(std::max(peak_.load(), receiver.rss()));
            std::this_thread::sleep_for(20ms);
          }
        }) {}
  std::uint64_t peak() const { return peak_.load(); }

 private:
  std::atomic<std::uint64_t> peak_{0};
  // Declared after peak_, so the thread starts once peak_ exists and is joined before it is
  // destroyed.
  std::jthread sampler_;
};

double percentile(std::vector<double> values, double fraction) {
  std::ranges::sort(values);
  return values.empty() ? 0 : values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// Many good uploads, `parallel` at a time; their statuses' failures and their times.
struct Uploads {
  int failures = 0;
  std::vector<double> times;
};
Uploads runUploads(const Receiver& receiver, std::size_t count, std::size_t parallel, std::size_t firstNumber) {
  Uploads result;
  std::mutex mutex;
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> threads;
  for (std::size_t t = 0; t < parallel; ++t) {
    threads.emplace_back([&] {
      // The shared counter hands every index to one thread, so a fast thread takes more uploads
      // and no identifier is used twice. The lock below covers only the bookkeeping, not the
      // transfer.
      for (std::size_t i = next++; i < count; i = next++) {
        const auto [status, time] = receiver.upload(kOneMebibyte, firstNumber + i);
        const std::lock_guard lock(mutex);
        result.failures += status == 201 ? 0 : 1;
        result.times.push_back(time);
      }
    });
  }
  // Clearing joins the threads, so `result` is complete before it is returned.
  threads.clear();
  return result;
}

// Measures good uploads while the other connections stay open, then whether the descriptors return
// to their earlier count. At scale 0.01 there are 100 idle connections and one slow head, but
// still 100 good uploads.
nlohmann::ordered_json idle(const std::string& orrindel, double scale) {
  const auto idleCount = static_cast<std::size_t>(10'000 * scale);
  const auto slowCount = static_cast<std::size_t>(100 * scale);
  // The connection limit leaves room for 10 000 idle, 100 slow and 10 uploading connections, and
  // the long head timeout is meant to outlast the uploads.
  Receiver receiver(orrindel, {"--head-timeout", "600", "--max-connections", "11000"});
  receiver.upload(kOneMebibyte, 0);  // the store and the workers as a running receiver has them
  // Counted after the first upload and before the flood, so what the receiver keeps open for its
  // own work is not taken for a leak.
  const std::size_t baseline = receiver.descriptors();
  PeakMemory memory(receiver);
  std::vector<std::unique_ptr<RawHttpsConnection>> idleConnections;
  for (std::size_t i = 0; i < idleCount; ++i) {
    idleConnections.push_back(std::make_unique<RawHttpsConnection>(receiver.port(), receiver.caFile()));
  }
  std::vector<std::unique_ptr<RawHttpsConnection>> slowHeads;
  for (std::size_t i = 0; i < slowCount; ++i) {
    slowHeads.push_back(std::make_unique<RawHttpsConnection>(receiver.port(), receiver.caFile()));
    // Only the request line is sent. With no blank line the head stays unfinished, and the thread
    // below lengthens it by one byte a second.
    slowHeads.back()->send("POST /halvora-probe/api/v1/reports HTTP/1.1\r\n");
  }
  std::jthread dribbling([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      for (auto& slow : slowHeads) slow->send("X");
      std::this_thread::sleep_for(1s);
    }
  });
  const Uploads uploads = runUploads(receiver, 100, 10, 1);
  const std::uint64_t peak = memory.peak();
  // The thread walks slowHeads, so it must have ended before that vector is cleared.
  dribbling.request_stop();
  dribbling.join();
  idleConnections.clear();
  slowHeads.clear();
  std::size_t after = receiver.descriptors();
  // Closing is noticed by the receiver in its own time, so this polls for up to 100 × 50 ms, about
  // 5 s, and stops early once the count is back.
  for (int i = 0; i < 100 && after > baseline; ++i, after = receiver.descriptors()) std::this_thread::sleep_for(50ms);
  const double p99 = percentile(uploads.times, 0.99);
  return {{"path", "receiver: " + std::to_string(idleCount) + " idle TLS connections and " + std::to_string(slowCount) +
                       " slow heads while 100 good 1 MiB uploads run"},
          {"measured", p99},
          {"unit", "s"},
          {"goal", "all 201, p99 ≤ 0.5 s, RSS ≤ 256 MiB, descriptors back"},
          {"met", uploads.failures == 0 && p99 <= 0.5 && peak <= 256ULL << 20 && after <= baseline},
          {"details", {{"failures", uploads.failures}, {"peakRssMiB", static_cast<double>(peak) / (1 << 20)},
                       {"descriptorsBefore", baseline}, {"descriptorsAfter", after}}}};
}

// Sends `head` until the receiver stops taking it; its answer's status.
int sendHead(const Receiver& receiver, const std::string& start, std::size_t total, const std::string& filler) {
  // `start` has no closing blank line, so the head never completes and an answer has to come from
  // a limit. Both fillers divide 64 KiB evenly, and whole chunks are sent: 800 000 bytes of 8-byte
  // lines become 13 chunks, or 106 496 lines.
  RawHttpsConnection connection(receiver.port(), receiver.caFile());
  try {
    connection.send(start);
    std::string chunk;
    while (chunk.size() < 64 * 1024) chunk += filler;
    for (std::size_t sent = 0; sent < total; sent += chunk.size()) connection.send(chunk);
  } catch (const std::runtime_error&) {
    // refused before it was all taken
  }
  // The answer is read even after a failed send, since the receiver may have replied before it
  // stopped reading.
  return orn::support::statusOf(connection.receiveAll());
}

nlohmann::ordered_json headers(const std::string& orrindel, double scale) {
  Receiver receiver(orrindel, {});
  receiver.upload(kOneMebibyte, 0);
  // Lets memory settle after the first upload, so that `before` is a resting figure.
  std::this_thread::sleep_for(200ms);
  const std::uint64_t before = receiver.rss();
  PeakMemory memory(receiver);
  const int longLine = sendHead(receiver, "POST /halvora-probe/api/v1/reports HTTP/1.1\r\nX-Long: ",
                                static_cast<std::size_t>(16 * kOneMebibyte * scale), "aaaaaaaaaaaaaaaa");
  const int manyLines = sendHead(receiver, "POST /halvora-probe/api/v1/reports HTTP/1.1\r\n",
                                 static_cast<std::size_t>(100'000 * 8 * scale), "X-A: b\r\n");
  std::this_thread::sleep_for(200ms);
  // The minimum keeps the unsigned subtraction from wrapping when the peak lies below `before`;
  // growth is then 0.
  const double growth = static_cast<double>(memory.peak() - std::min(memory.peak(), before)) / (1 << 20);
  return {{"path", "receiver: a 16 MiB header line, and 100 000 header lines"},
          {"measured", growth},
          {"unit", "MiB"},
          {"goal", "431 each, RSS growth ≤ 4 MiB"},
          {"met", longLine == 431 && manyLines == 431 && growth <= 4},
          {"details", {{"longLine", longLine}, {"manyLines", manyLines}}}};
}

nlohmann::ordered_json concurrent(const std::string& orrindel, double scale) {
  const auto count = static_cast<std::size_t>(200 * scale);
  Receiver receiver(orrindel, {});
  receiver.upload(kOneMebibyte, 0);
  const auto start = Clock::now();
  // As many threads as uploads, so all of them run at once. Numbering from 1 avoids the identifier
  // of the first upload.
  const Uploads uploads = runUploads(receiver, count, count, 1);
  const double perSecond = static_cast<double>(count) / seconds(Clock::now() - start);
  return {{"path", "receiver: " + std::to_string(count) + " concurrent uploads of 1 MiB"},
          {"measured", perSecond},
          {"unit", "uploads/s"},
          {"goal", "all 201, ≥ 40 per second"},
          {"met", uploads.failures == 0 && perSecond >= 40},
          {"details", {{"failures", uploads.failures}, {"p99Seconds", percentile(uploads.times, 0.99)}}}};
}

nlohmann::ordered_json drain(const std::string& orrindel, double scale) {
  constexpr double kDrainSeconds = 10;
  const auto slowCount = static_cast<std::size_t>(1000 * scale);
  constexpr std::size_t kInFlight = 20;
  // The drain time passed here must agree with kDrainSeconds, which the verdict uses.
  Receiver receiver(orrindel, {"--drain-seconds", "10", "--head-timeout", "120"});
  // Uploads that finish over the first few seconds of the drain.
  std::vector<std::pair<std::unique_ptr<RawHttpsConnection>, std::string>> inFlight;
  for (std::size_t i = 0; i < kInFlight; ++i) {
    auto [head, body] = receiver.rawUpload(kOneMebibyte, i);
    inFlight.emplace_back(std::make_unique<RawHttpsConnection>(receiver.port(), receiver.caFile()), std::move(body));
    inFlight.back().first->send(head + inFlight.back().second.substr(0, 1000));
  }
  std::vector<std::unique_ptr<RawHttpsConnection>> slow;
  for (std::size_t i = 0; i < slowCount; ++i) {
    // Numbers from 1000 keep these identifiers apart from those of the uploads in flight. Nothing
    // more is sent on these connections, and they stay open on this side until the function
    // returns.
    const auto [head, body] = receiver.rawUpload(kOneMebibyte, 1000 + i);
    slow.push_back(std::make_unique<RawHttpsConnection>(receiver.port(), receiver.caFile()));
    slow.back()->send(head + body.substr(0, 100));
  }
  std::this_thread::sleep_for(1s);  // the receiver has read every head: these are uploads in flight
  const auto signalled = Clock::now();
  receiver.program().signal(SIGTERM);
  int answered = 0;
  for (std::size_t i = 0; i < kInFlight; ++i) {
    auto& [connection, body] = inFlight[i];
    try {
      // Resumes after the 1000 bytes already sent: 16 pieces, the last one 64 536 bytes because
      // substr stops at the end. The uploads finish one after another, so the first one's pauses,
      // about half a second in all, delay the rest too.
      for (std::size_t sent = 1000; sent < body.size(); sent += 64 * 1024) {
        connection->send(body.substr(sent, 64 * 1024));
        if (i == 0) std::this_thread::sleep_for(30ms);  // one upload takes a moment longer
      }
      answered += orn::support::statusOf(connection->receiveAll()) == 201 ? 1 : 0;
    } catch (const std::runtime_error&) {
      // closed before it was whole: not answered
    }
  }
  const int exitCode = receiver.program().wait().exitCode;
  const double took = seconds(Clock::now() - signalled);
  // Opened after the process has exited, so it shows what was really stored, to be compared with
  // the answers the clients got.
  const auto store = orn::receiver::openReportStore({receiver.dataDirectory(), ""}, orn::receiver::StoreAccess::ReadOnly);
  int kept = 0;
  for (std::size_t i = 0; i < kInFlight; ++i) kept += store->read(reportId(i)) ? 1 : 0;
  return {{"path", "receiver: SIGTERM with " + std::to_string(slowCount) + " slow connections open"},
          {"measured", took},
          {"unit", "s"},
          {"goal", "exit ≤ drain + 1 s, every upload answered 201 kept"},
          {"met", took <= kDrainSeconds + 1 && exitCode == 143 && kept == answered && answered == int{kInFlight}},
          {"details", {{"exitCode", exitCode}, {"answered201", answered}, {"kept", kept}}}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: receiver_attack ORRINDEL idle|headers|concurrent|drain [--scale F]\n";
    return 2;
  }
  const std::string orrindel = argv[1];
  const std::string scenario = argv[2];
  // The option is recognised only directly after the scenario; anywhere else the scale stays 1.
  const double scale = argc >= 5 && std::string(argv[3]) == "--scale" ? std::stod(argv[4]) : 1.0;
  // The attacker holds as many connections as the receiver.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // A process may raise its soft limit up to the hard one without privileges, and the receiver
  // started later inherits it.
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ::signal(SIGPIPE, SIG_IGN);
  // Done while there is a single thread, before runUploads starts others that use curl.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  nlohmann::ordered_json row;
  if (scenario == "idle") {
    row = idle(orrindel, scale);
  } else if (scenario == "headers") {
    row = headers(orrindel, scale);
  } else if (scenario == "concurrent") {
    row = concurrent(orrindel, scale);
  } else if (scenario == "drain") {
    row = drain(orrindel, scale);
  } else {
    std::cerr << "receiver_attack: no scenario " << scenario << '\n';
    return 2;
  }
  // A missed goal shows only in the row's "met" field; the exit status is 0 once a scenario has
  // run to its end.
  std::cout << row.dump() << '\n';
  return 0;
}
