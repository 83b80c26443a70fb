// The relay in front of another receiver: what passes through it unchanged, and what it keeps of
// each exchange so that the command can tell why a report was not delivered.

#include "receiver/report_relay.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orrindel/delivery_explanation.h"
#include "platform/crypto/sha256.h"
#include "platform/dispatch/main_queue.h"
#include "platform/net/https_task.h"
#include "platform/uuid/uuid.h"
#include "receiver/loopback_receiver.h"
#include "receiver/upload_verification.h"
#include "support/closed_port.h"

namespace orn::receiver {
namespace {

// Uploads a report to a ReportRelay, which passes it on to a loopback receiver, and compares what
// the uploader gets back with what the relay keeps in reports(). Each upload crosses two TLS
// connections with separate trust: the uploader is given the relay's CA file, and the relay is
// constructed with the CA file for the receiver behind it. Completions arrive through the dispatch
// main queue, which uploadThrough runs until its own has come and which is reset around every
// test.
class ReportRelayTest : public ::testing::Test {
 protected:
  void SetUp() override { dispatch::resetForTesting(); }
  void TearDown() override { dispatch::resetForTesting(); }

  // An upload of `body` to the relay, as the probe makes it.
  net::HttpsCompletion uploadThrough(const ReportRelay& relay, const std::string& body) {
    net::HttpsRequest request;
    request.url = relay.endpoint();
    request.headers = {{"Content-Type", "application/json"},
                       {"X-Probe-Code", code_},
                       {"X-Report-ID", reportId_},
                       {"X-Report-SHA256", crypto::sha256Hex(body)}};
    // The body is shared and constant, so the request holds its own copy of the text, the same
    // text that the digest header above was computed from.
    request.body = std::make_shared<const std::string>(body);
    request.extraCaFile = relay.caFile().string();
    std::optional<net::HttpsCompletion> completion;
    // The callback writes to the local completion by reference, and the task is held in a local
    // for as long as the wait below lasts.
    const auto task = net::HttpsTask::start(std::move(request), [&](net::HttpsCompletion done) { completion = std::move(done); });
    EXPECT_TRUE(dispatch::runUntil([&] { return completion.has_value(); }));
    // If no completion came, an empty one is returned and the caller's status checks fail, instead
    // of an empty optional being read.
    return completion.value_or(net::HttpsCompletion{});
  }

  const std::string body_ = R"({"session":"5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4d","padding":")" + std::string(100, 'r') + "\"}";
  const std::string reportId_ = uuid::Uuid::random().lower();
  // Must stay declared before receiver_: members are initialised in order of declaration, and the
  // receiver is built from this code.
  std::string code_ = freshUploadCode();
  LoopbackReceiver receiver_{code_};
};

TEST_F(ReportRelayTest, KeepsEachAnswerAndPassesItBackUnchanged) {
  const ReportRelay relay(receiver_.receiver().endpoint(), receiver_.caFile().string());
  receiver_.receiver().setResponder([](const ReceivedUpload&) { return ReceiverReply{507, R"({"ok":false,"error":"full"})", {}}; });
  const net::HttpsCompletion refused = uploadThrough(relay, body_);
  // Removing the responder brings back the receiver's own answer, a 200 for a valid upload.
  receiver_.receiver().setResponder(nullptr);
  const net::HttpsCompletion accepted = uploadThrough(relay, body_);

  EXPECT_EQ(refused.status, 507);
  EXPECT_EQ(refused.body, R"({"ok":false,"error":"full"})");
  EXPECT_EQ(accepted.status, 200);
  const std::vector<RelayedReport> exchanges = relay.reports();
  // Both uploads carry the same report ID, yet each is kept as an exchange of its own, in order of
  // arrival.
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[0].status, 507);
  EXPECT_EQ(exchanges[0].answer, refused.body);
  // The exchange itself worked and has an answer; the 507 is what makes it undelivered.
  EXPECT_FALSE(tools::deliveredThrough(exchanges[0]));
  EXPECT_EQ(exchanges[1].reportId, reportId_);
  EXPECT_EQ(exchanges[1].digest, crypto::sha256Hex(body_));
  EXPECT_EQ(exchanges[1].body, body_);
  EXPECT_EQ(exchanges[1].answer, accepted.body);
  EXPECT_FALSE(exchanges[1].failure);
  EXPECT_TRUE(tools::deliveredThrough(exchanges[1]));
  // The upload code travels in a request header and must not turn up in any answer that is kept.
  for (const RelayedReport& exchange : exchanges) EXPECT_EQ(exchange.answer.find(code_), std::string::npos);
}

TEST_F(ReportRelayTest, AReceiverItCannotReachIsAnswered502AndTheReasonKept) {
  const LoopbackReceiver stranger(freshUploadCode());
  const support::ClosedPort closed;
  const std::string closedUrl = "https://127.0.0.1:" + std::to_string(closed.port()) + "/halvora-probe/api/v1/reports";
  struct Case {
    std::string url;
    std::string caFile;
    ReachProblem problem;
  };
  // The first case meets a running receiver with the wrong CA, the second a port where nothing
  // listens. Each round builds a new relay, so reports() starts out empty and must hold exactly
  // one exchange.
  for (const Case& unreachable : {Case{receiver_.receiver().endpoint(), stranger.caFile().string(), ReachProblem::UntrustedCertificate},
                                  Case{closedUrl, receiver_.caFile().string(), ReachProblem::NoConnection}}) {
    const ReportRelay relay(unreachable.url, unreachable.caFile);

    const net::HttpsCompletion answer = uploadThrough(relay, body_);

    EXPECT_EQ(answer.status, 502) << unreachable.url;
    const std::vector<RelayedReport> exchanges = relay.reports();
    ASSERT_EQ(exchanges.size(), 1u);
    // The 502 is the relay's own answer to the uploader. The kept status stays 0, because the
    // receiver never answered; that tells this case from a receiver that itself sent a 502.
    EXPECT_EQ(exchanges[0].status, 0);
    ASSERT_TRUE(exchanges[0].failure);
    EXPECT_EQ(exchanges[0].failure->problem, unreachable.problem) << exchanges[0].failure->text;
  }
  // The refused certificate ends the first case before a request is sent, and the second never
  // contacts this receiver.
  EXPECT_EQ(receiver_.receiver().requestCount(), 0u);
}

}  // namespace
}  // namespace orn::receiver
