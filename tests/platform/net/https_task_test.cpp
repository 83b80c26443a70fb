/*
 * Runs real HTTPS exchanges between HttpsTask and a receiver on the loopback interface, and checks
 * what arrives there and what comes back. The fixture builds an upload with its code, identifier
 * and digest headers, starts the task, and pumps the main queue until the completion is delivered
 * there. Tests vary one part of this path: the network state, the trusted certificates, the URL,
 * the receiver's reply, or the life of the task. The dispatch state is shared by the process, so
 * it is reset around each test.
 */
#include "platform/net/https_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/sha256.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/net/network.h"
#include "platform/uuid/uuid.h"
#include "support/closed_port.h"
#include "receiver/loopback_receiver.h"
#include "support/reply_gate.h"
#include "receiver/upload_verification.h"

namespace {

using orn::net::HttpsCompletion;
using orn::net::HttpsRequest;
using orn::net::HttpsTask;
using orn::net::TransportErrorKind;
using orn::receiver::ReceivedUpload;
using orn::receiver::ReceiverReply;
using orn::receiver::ReportReceiver;

// Gives 512 bytes, the values 0 to 255 twice over. NUL, CR, LF and bytes above 127 are among them,
// so a transport that treats the body as text or stops at a terminator changes it visibly.
std::string everyByteValue() {
  std::string body;
  for (int round = 0; round < 2; ++round) {
    for (int value = 0; value < 256; ++value) body += static_cast<char>(value);
  }
  return body;
}

// The helpers are const where they can be, although the receiver they hand out is changed by the
// tests; that is why loopback_ is mutable. Each test gets a fresh fixture, and with it a new
// upload code and an empty receiver.
class HttpsTaskTest : public ::testing::Test {
 protected:
  void SetUp() override { orn::dispatch::resetForTesting(); }
  void TearDown() override { orn::dispatch::resetForTesting(); }

  // A request the receiver takes as an upload, so every reply it can give is reachable.
  HttpsRequest uploadTo(std::string url, std::string body = everyByteValue()) const {
    HttpsRequest request;
    request.url = std::move(url);
    // The digest header must be computed here, before the body is moved into the shared string
    // below; afterwards it would describe a moved-from string.
    request.headers = {{"Content-Type", "application/json"},
                       {"X-Probe-Code", code_},
                       {"X-Report-ID", orn::uuid::Uuid::random().lower()},
                       {"X-Report-SHA256", orn::crypto::sha256Hex(body)}};
    request.body = std::make_shared<const std::string>(std::move(body));
    // The receiver's certificate comes from its own throwaway CA, so without this file the
    // exchange ends as UntrustedServer.
    request.extraCaFile = loopback_.caFile();
    return request;
  }
  HttpsRequest upload() const { return uploadTo(receiver().endpoint()); }

  // Turns the asynchronous task into a blocking call. It also checks, for each test that uses it,
  // that the completion comes on the main thread and no more than once.
  HttpsCompletion exchange(HttpsRequest request) {
    std::optional<HttpsCompletion> completion;
    // The handle has to stay in a local until the wait ends, because destroying a task drops its
    // completion.
    const auto task = HttpsTask::start(std::move(request), [&](HttpsCompletion delivered) {
      EXPECT_TRUE(orn::dispatch::isMainThread());
      EXPECT_FALSE(completion.has_value()) << "delivered twice";
      completion = std::move(delivered);
    });
    // The completion is delivered through the main queue, so this thread must pump it; merely
    // blocking here would keep the lambda from running.
    EXPECT_TRUE(orn::dispatch::runUntil([&] { return completion.has_value(); }));
    // If the wait fails, the caller gets a default completion and its own checks fail, instead of
    // an exception from reading an empty optional.
    return completion.value_or(HttpsCompletion{});
  }

  // The receiver's CA certificate followed by comment lines, `size` bytes in all.
  std::filesystem::path paddedCaFile(std::size_t size) const {
    std::ifstream caFile(loopback_.caFile(), std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(caFile)), std::istreambuf_iterator<char>());
    // Pads with lines of up to 64 bytes, newline included, the last one cut to fit. With 130 bytes
    // to go it adds 64, 64 and 2; with a single byte left the line is just the newline. Contents
    // already at or above the size are left as they are.
    while (contents.size() < size) {
      const std::size_t line = std::min<std::size_t>(64, size - contents.size());
      contents += std::string(line - 1, '#') + '\n';
    }
    const auto path = loopback_.directory() / ("ca-" + std::to_string(size) + ".pem");
    orn::host::writePrivateFile(path, contents);
    return path;
  }

  ReportReceiver& receiver() const { return loopback_.receiver(); }
  const orn::receiver::LoopbackReceiver& loopback() const { return loopback_; }
  const std::string& code() const { return code_; }

 private:
  // Must be declared before loopback_, which is constructed from it: members are initialised in
  // declaration order.
  std::string code_ = orn::receiver::freshUploadCode();
  mutable orn::receiver::LoopbackReceiver loopback_{code_};
};

TEST_F(HttpsTaskTest, PostsTheBodyUnchangedOverVerifiedTlsAndDeliversTheAnswerOnTheMainThread) {
  // Kept in a local, and copied into the exchange, so that its body can be compared with what the
  // receiver got.
  const HttpsRequest request = upload();
  const HttpsCompletion completion = exchange(request);

  ASSERT_FALSE(completion.error.has_value()) << completion.error->detail;
  EXPECT_EQ(completion.status, 200);
  EXPECT_FALSE(completion.bodyTruncated);
  ASSERT_EQ(receiver().uploads().size(), 1u);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both binary bodies.
  EXPECT_TRUE(receiver().uploads()[0].body == *request.body);
  // The receipt is worked out again from the recorded upload, so the answer has to match this very
  // request and not just look like a receipt.
  EXPECT_EQ(completion.body, ReportReceiver::validReceipt(receiver().uploads()[0]).body);
}

TEST_F(HttpsTaskTest, WithoutANetworkNothingLeavesTheDeviceUntilItIsBack) {
  orn::net::setNetworkReachable(false);
  const HttpsCompletion offline = exchange(upload());
  // Restored before the first assertion: an ASSERT that fails leaves the test at once and would
  // keep the network off for the tests after it.
  orn::net::setNetworkReachable(true);

  ASSERT_TRUE(offline.error.has_value());
  EXPECT_EQ(offline.error->kind, TransportErrorKind::CannotConnect);
  EXPECT_FALSE(offline.status.has_value());
  EXPECT_TRUE(receiver().uploads().empty());
  // The same receiver takes a second upload now, which shows that the empty list above was due to
  // the network state and not to a bad request.
  const HttpsCompletion online = exchange(upload());
  EXPECT_EQ(online.status, 200);
  EXPECT_EQ(receiver().uploads().size(), 1u);
}

TEST_F(HttpsTaskTest, SendsTheRequestsFieldsAndOnlyWhatHttpNeedsBesidesEvenForALargeBody) {
  // Above 1 MiB libcurl would ask for "Expect: 100-continue" on its own and send the body in a
  // second step.
  const HttpsRequest request = uploadTo(receiver().endpoint(), std::string(6 * 1024 * 1024, 'r'));

  const HttpsCompletion completion = exchange(request);

  ASSERT_FALSE(completion.error.has_value()) << completion.error->detail;
  EXPECT_EQ(completion.status, 200);
  ASSERT_EQ(receiver().uploads().size(), 1u);
  std::vector<std::string> names = receiver().uploads()[0].headerNames;
  // Sorted because the order of the fields on the wire is not part of what is checked.
  std::ranges::sort(names);
  // Comparing the whole list also catches additions, such as the Accept field that libcurl sends
  // by default.
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Length", "Content-Type", "Host", "X-Probe-Code", "X-Report-ID",
                                             "X-Report-SHA256"}));
}

TEST_F(HttpsTaskTest, ARedirectIsTheAnswerAndIsNotFollowed) {
  for (const int status : {301, 302, 307}) {
    receiver().setResponder([this, status](const ReceivedUpload&) {
      // The target is the receiver itself, so following the redirect would show up as a second
      // request in its count.
      return ReceiverReply{status, "{}", {{"Location", receiver().endpoint()}}};
    });
    // The count runs on through the loop, so each status is measured against its own starting
    // point.
    const std::size_t requestsBefore = receiver().requestCount();

    const HttpsCompletion completion = exchange(upload());

    EXPECT_FALSE(completion.error.has_value()) << status;
    EXPECT_EQ(completion.status, status);
    EXPECT_EQ(receiver().requestCount(), requestsBefore + 1) << status << " was followed";
  }
}

TEST_F(HttpsTaskTest, AServerThatNoTrustedCaVouchesForIsRefused) {
  orn::receiver::LoopbackReceiver untrusted(code());  // its certificate comes from another throwaway CA
  // Both ways must fail: with the other receiver's CA added, which did not sign this certificate,
  // and with no additional CA at all.
  for (const bool withExtraCa : {true, false}) {
    HttpsRequest request = uploadTo(untrusted.receiver().endpoint());
    if (!withExtraCa) request.extraCaFile.clear();

    const HttpsCompletion completion = exchange(std::move(request));

    ASSERT_TRUE(completion.error.has_value());
    EXPECT_EQ(completion.error->kind, TransportErrorKind::UntrustedServer) << completion.error->detail;
    EXPECT_FALSE(completion.status.has_value());
  }
  // The refusal has to come before the body is sent, so the server must have recorded nothing in
  // either round.
  EXPECT_TRUE(untrusted.receiver().uploads().empty());
}

// Each row spoils one thing in an otherwise good request, so the error kind can be tied to that
// one cause. No row may produce a status, since none gets as far as an answer.
TEST_F(HttpsTaskTest, RequestsThatCannotBeSentFailWithoutReachingAServer) {
  const orn::support::ClosedPort closed;
  const std::string closedUrl = "https://127.0.0.1:" + std::to_string(closed.port()) + "/halvora-probe/api/v1/reports";
  const std::filesystem::path notPem = loopback().directory() / "not-a-certificate.pem";
  orn::host::writePrivateFile(notPem, "not a certificate\n");

  HttpsRequest toClosedPort = uploadTo(closedUrl);
  HttpsRequest plainHttp = uploadTo("http://127.0.0.1:" + std::to_string(receiver().port()) + "/");
  HttpsRequest missingCaFile = upload();
  missingCaFile.extraCaFile = "/nonexistent/ca.pem";
  HttpsRequest caFileWithoutCertificate = upload();
  caFileWithoutCertificate.extraCaFile = notPem;
  HttpsRequest endlessCaFile = upload();
  // Reading this device never reaches an end, so the file must be read with a bound; a read to the
  // end would hang the test.
  endlessCaFile.extraCaFile = "/dev/zero";
  HttpsRequest caFileOverTheLimit = upload();
  // One byte past the limit; the test after this one covers the limit itself, and together they
  // fix the comparison on both sides.
  caFileOverTheLimit.extraCaFile = paddedCaFile(orn::net::kLargestExtraCaFile + 1);
  HttpsRequest headerInjection = upload();
  // Written out unchanged, the CR LF would end X-Note and start a second X-Probe-Code field.
  headerInjection.headers.emplace_back("X-Note", "a\r\nX-Probe-Code: forged");

  const struct {
    const char* name;
    HttpsRequest request;
    TransportErrorKind expected;
  } cases[] = {
      {"closed port", toClosedPort, TransportErrorKind::CannotConnect},
      {"plain http", plainHttp, TransportErrorKind::UnsupportedUrl},
      {"missing CA file", missingCaFile, TransportErrorKind::TrustConfiguration},
      {"CA file without a certificate", caFileWithoutCertificate, TransportErrorKind::TrustConfiguration},
      {"endless CA file", endlessCaFile, TransportErrorKind::TrustConfiguration},
      {"CA file one byte over the limit", caFileOverTheLimit, TransportErrorKind::TrustConfiguration},
      {"CR LF in a header", headerInjection, TransportErrorKind::InvalidRequest},
  };
  for (const auto& [name, request, expected] : cases) {
    const HttpsCompletion completion = exchange(request);
    ASSERT_TRUE(completion.error.has_value()) << name;
    EXPECT_EQ(completion.error->kind, expected) << name << ": " << completion.error->detail;
    EXPECT_FALSE(completion.status.has_value()) << name;
  }
  EXPECT_EQ(receiver().requestCount(), 0u);
}

TEST_F(HttpsTaskTest, AnExtraCaFileOfTheLargestSizeIsStillTrusted) {
  HttpsRequest request = upload();
  // The certificate comes first and the padding is comment lines, so only the size differs from
  // the usual file.
  request.extraCaFile = paddedCaFile(orn::net::kLargestExtraCaFile);

  const HttpsCompletion completion = exchange(request);

  ASSERT_FALSE(completion.error.has_value()) << completion.error->detail;
  EXPECT_EQ(completion.status, 200);
}

TEST_F(HttpsTaskTest, KeepsAtMostTheLimitOfTheAnswerAndStopsReadingThere) {
  // The limit is one more than 4096, so stopping at a round buffer size would leave the body a
  // byte short.
  constexpr std::size_t kLimit = 4097;
  const struct {
    std::size_t served;
    // An answer of exactly 4097 bytes is complete and not truncated. One of 1048576 bytes is cut
    // to its first 4097, is flagged, and still counts as a success with its status.
    bool truncated;
  } cases[] = {{kLimit, false}, {1024 * 1024, true}};
  for (const auto& [served, truncated] : cases) {
    // The size is captured by value, so the responder holds its own copy and does not depend on
    // the loop variable.
    receiver().setResponder([served = served](const ReceivedUpload&) { return ReceiverReply{200, std::string(served, 'x'), {}}; });
    HttpsRequest request = upload();
    request.maxResponseBytes = kLimit;

    const HttpsCompletion completion = exchange(std::move(request));

    EXPECT_FALSE(completion.error.has_value()) << served;
    EXPECT_EQ(completion.status, 200) << served;
    EXPECT_EQ(completion.body, std::string(kLimit, 'x')) << served;
    EXPECT_EQ(completion.bodyTruncated, truncated) << served;
  }
}

TEST_F(HttpsTaskTest, CancelStopsARunningExchangeAtOnce) {
  orn::support::ReplyGate gate;
  receiver().setResponder(gate.thenValidReceipt());
  std::optional<HttpsCompletion> completion;
  const auto task = HttpsTask::start(upload(), [&](HttpsCompletion delivered) { completion = std::move(delivered); });
  // Waits until the receiver has recorded the upload while the gate holds back the reply, so the
  // cancel meets an exchange that is really in progress.
  ASSERT_TRUE(orn::dispatch::runUntil([&] { return receiver().uploads().size() == 1; }));

  task->cancel();

  // A cancelled task still delivers a completion, unlike a destroyed one, and it comes through the
  // main queue as usual.
  ASSERT_TRUE(orn::dispatch::runUntil([&] { return completion.has_value(); }, 5.0));
  ASSERT_TRUE(completion->error.has_value());
  EXPECT_EQ(completion->error->kind, TransportErrorKind::Cancelled);
}

TEST_F(HttpsTaskTest, AServerThatGoesQuietTimesOut) {
  orn::support::ReplyGate gate;
  receiver().setResponder(gate.thenValidReceipt());
  HttpsRequest request = upload();
  // The gate keeps the reply back, so the connection is idle once the body is sent and this
  // one-second limit is what ends the exchange.
  request.idleTimeout = std::chrono::seconds(1);

  const HttpsCompletion completion = exchange(std::move(request));

  ASSERT_TRUE(completion.error.has_value());
  EXPECT_EQ(completion.error->kind, TransportErrorKind::TimedOut) << completion.error->detail;
}

TEST_F(HttpsTaskTest, DestroyingTheTaskDropsItsCompletion) {
  orn::support::ReplyGate gate;
  receiver().setResponder(gate.thenValidReceipt());
  bool delivered = false;
  auto task = HttpsTask::start(upload(), [&](HttpsCompletion) { delivered = true; });
  ASSERT_TRUE(orn::dispatch::runUntil([&] { return receiver().uploads().size() == 1; }));

  // Destroyed while the receiver is still holding its reply, so there is a running exchange whose
  // completion has to be suppressed.
  task.reset();

  // Drains the queue first; otherwise a completion that was merely late would pass for one that
  // was dropped.
  EXPECT_TRUE(orn::dispatch::runUntilIdle());
  EXPECT_FALSE(delivered);
}

TEST_F(HttpsTaskTest, TheVirtualClockWaitsForTheExchange) {
  bool laterTaskRan = false;
  // With the exchange pending, the main queue has nothing due, and a virtual clock that ignored
  // the exchange would jump ahead to this task.
  orn::dispatch::mainAfter(60.0, [&] { laterTaskRan = true; });
  const double startedAt = orn::dispatch::uptimeSeconds();

  const HttpsCompletion completion = exchange(upload());

  EXPECT_EQ(completion.status, 200);
  EXPECT_FALSE(laterTaskRan);
  // Exact equality is right here, since the clock must not have moved at all.
  EXPECT_EQ(orn::dispatch::uptimeSeconds(), startedAt);
}

}  // namespace
